#!/usr/bin/env bash
# Writes a 10,000-line program in one language: 1,000 routines of 10 lines
# (and a few lines of main program).  usage: gen_compile.sh pas|py|pl|lua ROUTINES
set -eu
lang=$1 n=${2:-1000}
case $lang in
  pas)
    echo "var g: Integer;"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "procedure P$i(a: Integer);" "var x, y: Integer;" "begin" "  x := a + $i;" \
        "  y := x * 2 - a;" "  if y > 10 then g := g + y else g := g - 1;" "  while x > 0 do x := x - 3;" \
        "  g := g + x + y;" "  g := g mod 1000;" "end;"
    done
    echo "begin P0(1); end." ;;
  py)
    echo "g = 0"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "def p$i(a):" "    global g" "    x = a + $i" "    y = x * 2 - a" "    if y > 10: g = g + y" \
        "    else: g = g - 1" "    while x > 0: x = x - 3" "    g = g + x + y" "    g = g % 1000" "    return None"
    done
    echo "p0(1)" ;;
  pl)
    echo "my \$g = 0;"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "sub p$i {" "  my \$a = shift;" "  my \$x = \$a + $i;" "  my \$y = \$x * 2 - \$a;" \
        "  if (\$y > 10) { \$g = \$g + \$y; } else { \$g = \$g - 1; }" "  while (\$x > 0) { \$x = \$x - 3; }" \
        "  \$g = \$g + \$x + \$y;" "  \$g = \$g % 1000;" "  return;" "}"
    done
    echo "p0(1);" ;;
  lua)
    echo "g = 0"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "function p$i(a)" "  local x = a + $i" "  local y = x * 2 - a" "  if y > 10 then g = g + y" \
        "  else g = g - 1 end" "  while x > 0 do x = x - 3 end" "  g = g + x + y" "  g = g % 1000" "  return nil" "end"
    done
    echo "p0(1)" ;;
esac
