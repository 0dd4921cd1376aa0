SELECT c.tier, COUNT(*) AS n FROM c JOIN o ON o.cust = c.id GROUP BY c.tier ORDER BY n DESC;
INSERT INTO i VALUES (10, 1), (10, 2), (11, 3), (12, 4), (13, 5), (15, 6), (15, 7), (15, 8), (99, 9),;
INSERT INTO emp VALUES (5, 'Eve', 30, 75);
