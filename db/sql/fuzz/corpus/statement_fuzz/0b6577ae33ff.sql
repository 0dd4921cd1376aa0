SELECT id FROM r WHERE d IN (SELECT x FROM src);
SELECT COUNT(*) FROM emp WHERE salary < 350;
SELECT wa.k, wb.id FROM wa JOIN wb ON wb.k = wa.k WHERE wb.k BETWEEN 100 AND 300;
