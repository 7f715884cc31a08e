#!/usr/bin/env bash
# Compiles every source file that the Windows build uses (syntax and warnings only) with the MinGW-w64
# cross compiler, so that the Windows sides of the serial layers, the console runner, the port list
# and the command line's child processes keep compiling although this machine cannot run them.
#
# usage: check-windows-sources.sh SOURCE_DIR GENERATED_DIR QT_HEADERS_DIR CXX
#   GENERATED_DIR   the build tree's folder of generated headers (embedded images)
#   QT_HEADERS_DIR  the folder that holds QtCore, QtGui and QtWidgets
set -euo pipefail
src=$1/src
generated=$2
qt=$3
cxx=$4

# Header-only and C libraries live in /usr/include next to the host's C library, which must not be
# seen by the cross compiler: link just those headers into a folder of their own.
inc=$(mktemp -d)
trap 'rm -rf "$inc"' EXIT
for h in nlohmann CLI fmt spdlog zip.h zipconf.h zlib.h zconf.h; do
  [ -e "/usr/include/$h" ] || { echo "missing /usr/include/$h" >&2; exit 1; }
  ln -s "/usr/include/$h" "$inc/$h"
done

# The program and library sources of the Windows build (the child-run engine too): everything except
# the POSIX sides and the simulator (which needs pseudo-terminals).
mapfile -t files < <(cd "$src" && find platform settings comm firmware events ke options presenter runs cli dfu_tool gui app -name '*.cpp' ! -name '*Posix*' | sort)

flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE -DFMT_HEADER_ONLY
       -I"$src" -I"$src/dfu_tool" -I"$generated"
       -isystem "$inc" -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets")

failed=0
for f in "${files[@]}"; do
  if ! out=$("$cxx" "${flags[@]}" "$src/$f" 2>&1); then
    echo "FAILED: $f"
    echo "$out" | head -30
    failed=1
  fi
done
echo "checked ${#files[@]} files with $cxx"
exit $failed
