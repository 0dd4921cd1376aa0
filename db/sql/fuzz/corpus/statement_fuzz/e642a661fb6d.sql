UPDATE k SET c = 'q' WHERE id = 1;
