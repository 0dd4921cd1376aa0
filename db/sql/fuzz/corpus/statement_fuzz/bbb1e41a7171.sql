SELECT n FROM t WHERE {c} > '{l}' AND {c} <= 'b';
SELECT name FROM emp WHERE dept = :d AND id > :x;
SELECT id FROM iw WHERE s < i;
