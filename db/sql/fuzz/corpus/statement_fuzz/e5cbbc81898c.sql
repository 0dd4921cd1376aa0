SELECT name, salary FROM emp WHERE id = 2;
INSERT INTO k VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd');;
SELECT qid, (SELECT COUNT(*) FROM k WHERE k.id = q.x AND k.v > 10), (SELECT v FROM k WHERE k.id = q.x) FROM q;
