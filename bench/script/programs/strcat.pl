my $s = '';
for my $i (1 .. @N@) { $s = $s . 'x'; }
