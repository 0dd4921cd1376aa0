my $s = 0;
for my $i (1 .. @N@) { $s = $s + length("$i"); }
