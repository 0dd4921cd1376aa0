UPDATE m SET s = i * 2;
UPDATE emp SET dept = 20 WHERE id = 1;
SELECT c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id GROUP BY c.id HAVING COUNT(*) > 1;
