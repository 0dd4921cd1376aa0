SELECT c.id, COUNT(*) FROM c JOIN o ON o.cust = c.id WHERE o.amount > c.tier * 3 GROUP BY c.id;
