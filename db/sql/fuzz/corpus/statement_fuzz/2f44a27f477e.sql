SELECT e.name FROM emp e WHERE (SELECT COUNT(*) FROM dept d WHERE d.id = e.dept) > 0;
INSERT INTO dept VALUES (10, 'Sales'), (20, 'IT'), (30, 'HR');
SELECT t FROM r WHERE id > 0;
