CREATE INDEX ix ON :p (a);
SELECT c.tier, COUNT(o.id), MAX(o.amount) FROM c LEFT JOIN o ON o.cust = c.id GROUP BY c.tier;
