SELECT o.fv, COUNT(*) FROM c JOIN o ON o.fv = c.f GROUP BY o.fv;
SELECT a.id, COUNT(b.id), COUNT(b.s), SUM(b.s), SUM(b.l) FROM a LEFT JOIN b ON b.k = a.id GROUP BY a.id;
SELECT id, title FROM dept ORDER BY id DESC;
