UPDATE z SET s = s + 256, i = i + 65536 WHERE id = 2;
SELECT a, b FROM k ORDER BY a;
