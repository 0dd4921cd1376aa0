SELECT * FROM emp2;
INSERT INTO emp SELECT id + 10, title, id, id FROM dept;
