SELECT name, id FROM emp WHERE id IN (SELECT id FROM emp WHERE salary > 100);
