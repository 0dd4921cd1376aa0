SELECT a, b FROM t WHERE b = 'n';
UPDATE z SET g = g + 4294967296 WHERE id = 1;
