INSERT INTO m3 SELECT * FROM m WHERE id > 2;
UPDATE m SET g = 7 + 1, w = w + 1, i = NULL;
UPDATE z SET d = d + 1, i = i WHERE id <= 2;
