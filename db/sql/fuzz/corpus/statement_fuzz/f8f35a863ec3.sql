UPDATE t SET a = 1,;
SELECT d.title, (SELECT MAX(e.salary) FROM emp e WHERE e.dept = d.id) FROM dept d ORDER BY 1;
DELETE FROM t WHERE id - id / 3 * 3 = 0 OR id < 8;;
