SELECT id FROM emp WHERE name LIKE '%n';
SELECT name FROM emp WHERE id = 2;
