#!/usr/bin/env bash
# Writes a generated program in one language: ROUTINES routines of 10 lines
# (default 1,000: 10,000 lines) and a main program.  Without PASSES the main
# program calls the first routine once (the compile workload); with PASSES
# it calls every routine once per pass, PASSES times (the run workload).
#   usage: gen_compile.sh pas|py|pl|lua [ROUTINES] [PASSES]
set -eu
lang=$1 n=${2:-1000} passes=${3:-0}
case $lang in
  pas)
    echo "var g, k: Integer;"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "procedure P$i(a: Integer);" "var x, y: Integer;" "begin" "  x := a + $i;" \
        "  y := x * 2 - a;" "  if y > 10 then g := g + y else g := g - 1;" "  while x > 0 do x := x - 3;" \
        "  g := g + x + y;" "  g := g mod 1000;" "end;"
    done
    if [ "$passes" = 0 ]; then
      echo "begin P0(1); end."
    else
      printf '%s\n' "begin" "  for k := 1 to $passes do begin"
      for ((i = 0; i < n; i++)); do echo "    P$i(k);"; done
      printf '%s\n' "  end;" "end."
    fi ;;
  py)
    echo "g = 0"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "def p$i(a):" "    global g" "    x = a + $i" "    y = x * 2 - a" "    if y > 10: g = g + y" \
        "    else: g = g - 1" "    while x > 0: x = x - 3" "    g = g + x + y" "    g = g % 1000" "    return None"
    done
    if [ "$passes" = 0 ]; then
      echo "p0(1)"
    else
      printf '%s\n' "def main():" "    for k in range(1, $passes + 1):"
      for ((i = 0; i < n; i++)); do echo "        p$i(k)"; done
      echo "main()"
    fi ;;
  pl)
    echo "my \$g = 0;"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "sub p$i {" "  my \$a = shift;" "  my \$x = \$a + $i;" "  my \$y = \$x * 2 - \$a;" \
        "  if (\$y > 10) { \$g = \$g + \$y; } else { \$g = \$g - 1; }" "  while (\$x > 0) { \$x = \$x - 3; }" \
        "  \$g = \$g + \$x + \$y;" "  \$g = \$g % 1000;" "  return;" "}"
    done
    if [ "$passes" = 0 ]; then
      echo "p0(1);"
    else
      echo "for my \$k (1 .. $passes) {"
      for ((i = 0; i < n; i++)); do echo "  p$i(\$k);"; done
      echo "}"
    fi ;;
  lua)
    echo "g = 0"
    for ((i = 0; i < n; i++)); do
      printf '%s\n' "function p$i(a)" "  local x = a + $i" "  local y = x * 2 - a" "  if y > 10 then g = g + y" \
        "  else g = g - 1 end" "  while x > 0 do x = x - 3 end" "  g = g + x + y" "  g = g % 1000" "  return nil" "end"
    done
    if [ "$passes" = 0 ]; then
      echo "p0(1)"
    else
      echo "for k = 1, $passes do"
      for ((i = 0; i < n; i++)); do echo "  p$i(k)"; done
      echo "end"
    fi ;;
esac
