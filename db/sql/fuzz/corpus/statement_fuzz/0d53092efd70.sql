INSERT INTO k VALUES (1, 'a', 5000000000, 1), (2, 'B', -7, 1), (3, NULL, NULL, NULL), (-4, 'c d', 0, 2);
