SELECT name FROM emp WHERE EXISTS (SELECT * FROM k WHERE k.id = emp.id);
SELECT id FROM iw WHERE ;
SELECT title FROM dept;
