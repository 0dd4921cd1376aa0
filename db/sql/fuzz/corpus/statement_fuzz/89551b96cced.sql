SELECT id, (SELECT amount * 2 FROM o WHERE o.id = c.id + 9) FROM c;
UPDATE emp SET dept = 30, name = 'Ada' WHERE salary < 100;
SELECT id FROM c WHERE 3 < ALL (SELECT amount - 1 FROM o WHERE o.cust = c.id);
