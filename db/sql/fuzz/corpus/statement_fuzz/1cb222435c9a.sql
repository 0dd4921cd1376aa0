SELECT name FROM emp WHERE id = -5;
