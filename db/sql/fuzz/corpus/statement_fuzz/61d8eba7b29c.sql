SELECT qid FROM q WHERE q.x + 1 IN (SELECT s FROM k WHERE k.g = q.x AND k.t IS NOT NULL);
