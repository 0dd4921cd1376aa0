SELECT n FROM t WHERE {c} >= '{l}';
SELECT id, t, w FROM r WHERE id = 1;
