SELECT id, name FROM emp ORDER BY 2;
SELECT name FROM c WHERE EXISTS (SELECT * FROM o WHERE o.cust = c.id) ORDER BY name;
