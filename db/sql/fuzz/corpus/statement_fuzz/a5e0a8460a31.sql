SELECT * FROM k WHERE id = '2';
UPDATE people SET name = 'bea' WHERE id = 2; DELETE FROM people WHERE id = 3;
DELETE FROM w WHERE n = 5;
