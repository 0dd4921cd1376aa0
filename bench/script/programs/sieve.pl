my $n = @N@;
my @flags = (0) x ($n + 1);
for my $i (2 .. $n) { $flags[$i] = 1; }
my $i = 2;
while ($i * $i <= $n) {
  if ($flags[$i]) { my $j = $i * $i; while ($j <= $n) { $flags[$j] = 0; $j = $j + $i; } }
  $i = $i + 1;
}
my $count = 0;
for my $k (2 .. $n) { $count = $count + 1 if $flags[$k]; }
