#!/usr/bin/env bash
# Checks that every source of the tree is in the code format (.clang-format):
# clang-format --dry-run -Werror over the files git knows, so a change that
# leaves its code unformatted fails here; `make format` mends it.
# Usage: check_format.sh [SOURCE_DIR]   (CTest: tree.format)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (make deps installs it)"; exit 1; }
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
  files=$(git ls-files '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')
else
  files=$(find . \( -path ./.git -o -path './build*' -o -path ./.cache \) -prune -o -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print)
fi
if ! out=$(printf '%s\n' $files | xargs -P "$(nproc)" -n 50 clang-format --dry-run -Werror 2>&1); then
  printf '%s\n' "$out" | grep -E '^[^ ].*: error:' | cut -d: -f1 | sort -u | sed 's/^/format: not formatted: /'
  echo "format: run make format"
  exit 1
fi
echo "format: every source is formatted"
