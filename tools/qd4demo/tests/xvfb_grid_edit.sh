#!/usr/bin/env bash
# The demo's clients in a data-aware grid on an X display (Xvfb) with the
# window backend: a double click on a cell and typed keys open its editor in
# place, which must stand over the cell showing what was typed; the window
# is saved with the editor open.  Usage: xvfb_grid_edit.sh QD4DEMO SCREENSHOT.png
set -euo pipefail
demo=$1
shot=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/xvfb_run.sh"
on_xvfb "$tmp/err" env QD4_UI=qt QT_QPA_PLATFORM=xcb QD4_LOCALE=ru-RU "$demo" --grid-edit \
  --screenshot "$shot" >"$tmp/out.tsv" || { cat "$tmp/err"; exit 1; }
expected=$(printf 'editor\tQLineEdit\t1\t0\tПетрова-Водкина\tover the cell')
[ "$(cat "$tmp/out.tsv")" = "$expected" ] || { echo "unexpected editor:"; cat "$tmp/out.tsv"; exit 1; }
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || { echo "no PNG screenshot"; exit 1; }
echo "a cell's editor open over its cell with the typed text; screenshot $shot"
