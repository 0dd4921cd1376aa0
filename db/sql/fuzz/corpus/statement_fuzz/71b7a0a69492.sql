INSERT INTO every (c, s, wc, ws, si, ti, i, li, w, b, ca, f, sg, ex, bo, cu, d, t, dt, ts, by, vb, bl, gr, me,;
INSERT INTO w2 (s) SELECT n * 10000 FROM w;
