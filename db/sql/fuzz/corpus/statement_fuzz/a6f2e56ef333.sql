DELETE FROM O WHERE i = 1 AND d < 0;
SELECT c.tier, COUNT(*), SUM(i.oid) FROM c JOIN o ON o.cust = c.id JOIN i ON i.qty = o.cust ;
SELECT c.name, COUNT(*) FROM c JOIN o ON o.cust = c.id WHERE o.amount = (SELECT MAX(amount) FROM o p WHERE ;
