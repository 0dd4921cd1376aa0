SELECT c.id, (SELECT MAX(o.amount) FROM o JOIN i ON i.oid = o.id WHERE o.cust = c.id) AS m FROM c;
