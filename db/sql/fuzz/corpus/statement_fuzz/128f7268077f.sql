INSERT INTO O VALUES ('z', 'ж', 1, -1.5, NULL, 9, TRUE), ('a', 'я', 1, -1.5, NULL, 9, TRUE);
SELECT id, name, salary FROM emp WHERE dept = 10;
