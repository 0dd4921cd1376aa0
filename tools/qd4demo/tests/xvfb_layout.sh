#!/usr/bin/env bash
# The demo's main form on an X display (Xvfb) with the window backend, against
# the same form under the headless backend: every control stands at the same
# place in the client area and shows the same text; the window's screenshot
# is saved.  Widths and heights may differ where a label sizes itself to the
# toolkit's font.  Usage: xvfb_layout.sh QD4DEMO SCREENSHOT.png
set -euo pipefail
demo=$1
shot=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
QD4_UI=headless "$demo" --layout >"$tmp/model.tsv"
. "$(dirname "$0")/xvfb_run.sh"
on_xvfb "$tmp/qt.err" env QD4_UI=qt QT_QPA_PLATFORM=xcb "$demo" --layout --screenshot "$shot" \
  >"$tmp/qt.tsv" || { cat "$tmp/qt.err"; exit 1; }
cut -f1,2,3,6 "$tmp/model.tsv" >"$tmp/model.cut"
cut -f1,2,3,6 "$tmp/qt.tsv" >"$tmp/qt.cut"
[ -s "$tmp/model.cut" ] || { echo "the model's layout is empty"; exit 1; }
diff -u "$tmp/model.cut" "$tmp/qt.cut" || { echo "the windows differ from the model"; exit 1; }
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || { echo "no PNG screenshot"; exit 1; }
echo "$(wc -l <"$tmp/model.cut") controls at the model's places with the model's texts; screenshot $shot"
