SELECT id, 'x' FROM emp WHERE id = 3;
SELECT o.cust, COUNT(*) FROM c LEFT JOIN o ON o.cust = c.id GROUP BY o.cust;
