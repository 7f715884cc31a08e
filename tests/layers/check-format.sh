#!/usr/bin/env bash
# Every C++ source of the tree is as .clang-format formats it.
# usage: check-format.sh CLANG_FORMAT SOURCE_DIR
set -euo pipefail
clang_format=$1
root=$2
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null || find src tests benchmarks fuzz -name '*.cpp' -o -name '*.h' -o -name '*.c')
[ ${#files[@]} -gt 0 ] || { echo "no sources found in $root"; exit 1; }
if ! "$clang_format" --dry-run --Werror "${files[@]}" 2>/tmp/zol-format-$$.txt; then
  grep -E '^[^ ].*: (error|warning):' /tmp/zol-format-$$.txt | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "run: clang-format -i \$(git ls-files '*.cpp' '*.h' '*.c')"
  rm -f /tmp/zol-format-$$.txt
  exit 1
fi
rm -f /tmp/zol-format-$$.txt
echo "${#files[@]} sources formatted as .clang-format says"
