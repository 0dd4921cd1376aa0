SELECT o.n FROM t o JOIN t u ON u.n = o.n WHERE u.{c} < '{l}';
