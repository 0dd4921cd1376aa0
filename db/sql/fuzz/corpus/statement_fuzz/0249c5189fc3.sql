UPDATE z SET i = 0, f = 0 WHERE id = 3;
SELECT id FROM r WHERE k IN (SELECT x FROM src) OR v = 3;
