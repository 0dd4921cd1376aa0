INSERT INTO dept (id, title) VALUES (50, 'New');
SELECT d.title, COUNT(e.id) FROM dept d LEFT JOIN emp e ON e.dept = d.id GROUP BY d.title;
SELECT COUNT(*), MAX(code) FROM k WHERE id = 2;
