SELECT a.id, a.g, COUNT(b.id) FROM a LEFT JOIN b ON b.k = a.id AND b.n = a.n GROUP BY a.id, a.g;
