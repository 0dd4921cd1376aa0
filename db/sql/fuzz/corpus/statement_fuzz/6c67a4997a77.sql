SELECT :w AS c FROM v;
SELECT TOP 1 id FROM emp ORDER BY id;
SELECT qid, (SELECT COUNT(*) FROM k WHERE k.g = q.x AND k.v > 50) FROM q WHERE qid <> 3;
