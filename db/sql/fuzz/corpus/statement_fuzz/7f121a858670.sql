CREATE TABLE dept (dept INTEGER, title VARCHAR(20));;
