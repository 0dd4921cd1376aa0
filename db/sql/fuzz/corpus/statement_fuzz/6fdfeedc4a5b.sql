SELECT name FROM people ORDER BY id;
