INSERT INTO k VALUES (10, 'x'), (11, 'y');
