SELECT c.id, COUNT(*) AS n FROM c JOIN o ON o.cust = c.id GROUP BY c.id ORDER BY n DESC, c.id;
SELECT a, b FROM t ORDER BY a;
