CREATE INDEX emp_name ON emp (name DESC);
CREATE TABLE emp (id INTEGER, name VARCHAR(20), dept INTEGER, salary DOUBLE, PRIMARY KEY (id));;
SELECT n FROM t WHERE {c} LIKE '{l}%' ESCAPE '中';
