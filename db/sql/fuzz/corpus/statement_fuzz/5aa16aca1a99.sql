INSERT INTO w2 (u, id) SELECT id, u FROM w;
SELECT code FROM kv WHERE id = 99;
