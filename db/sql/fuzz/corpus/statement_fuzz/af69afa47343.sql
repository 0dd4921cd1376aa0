SELECT qid FROM q WHERE EXISTS (SELECT * FROM k WHERE k.v > 50 AND k.g = q.x AND k.id < 200);
SELECT dept, COUNT(*) FROM emp GROUP BY dept;
