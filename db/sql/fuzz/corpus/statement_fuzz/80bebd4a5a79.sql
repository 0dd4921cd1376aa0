SELECT id FROM r WHERE k IN (SELECT x FROM src WHERE src.g = r.v);
UPDATE c SET name = 'none' WHERE NOT EXISTS (SELECT * FROM o WHERE o.cust = c.id);
