DROP TABLE t extra more;
SELECT name FROM people WHERE id = 1;
SELECT n FROM t WHERE {c} < '{l}';
