CREATE TABLE u (a INT);
INSERT INTO forms VALUES (1, 7, 'Main'), (2, 7, 'Orders'), (3, 8, 'Other');;
