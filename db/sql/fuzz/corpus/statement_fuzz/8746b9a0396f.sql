SELECT id, (SELECT MAX(amount) - MIN(amount) + c.id FROM o WHERE o.cust = c.id) FROM c;
INSERT INTO t VALUES (20, 'a'), (1, 'dup');
CREATE TABLE x (id INTEGER, a INTEGER, b SMALLINT, c VARCHAR(6), e DOUBLE, PRIMARY KEY (id));;
