INSERT INTO nn VALUES (1, 'x'), (2, NULL);;
UPDATE w SET id = 1 WHERE id = 2;
SELECT id FROM c WHERE EXISTS (SELECT * FROM o WHERE o.cust = c.id AND o.amount > c.id * 2) ORDER BY id;
