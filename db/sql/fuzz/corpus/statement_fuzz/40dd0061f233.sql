UPDATE m SET s = i + 0 WHERE id = 4;
SELECT id, (SELECT COUNT(*) FROM o WHERE o.cust = c.id AND ROWNUM <= 1) FROM c;
