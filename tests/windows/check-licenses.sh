#!/usr/bin/env bash
# The licence notices of the Windows download (the zip, unpacked; the installer installs the same
# folder): every component in it has its text in licenses\, each text is the one of that component,
# and licenses\README.txt names them all and points at their files.
#
# usage: check-licenses.sh DOWNLOAD_ZIP
set -euo pipefail
zip=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
licenses=$folder/licenses
failed=0
bad() { echo "FAILED: $*"; failed=1; }

# file|component|text that only that component's notice has (one per line of the table)
while IFS='|' read -r file component marker; do
  [ -n "$file" ] || continue
  if [ ! -s "$licenses/$file" ]; then
    bad "$component: licenses/$file is missing"
  elif ! grep -qF -- "$marker" "$licenses/$file"; then
    bad "$component: licenses/$file does not hold \"$marker\""
  fi
  grep -qF -- "$file" "$licenses/README.txt" 2>/dev/null || bad "licenses/README.txt does not name $file ($component)"
done <<'EOF'
libzip.txt|libzip|Dieter Baron
zlib.txt|zlib|Jean-loup Gailly
cli11.txt|CLI11|Henry Schreiner
nlohmann-json.txt|nlohmann-json|Niels Lohmann
spdlog.txt|spdlog|Gabi Melman
fmt.txt|fmt|Victor Zverovich
gcc-runtime.txt|GCC runtime|GCC RUNTIME LIBRARY EXCEPTION
mingw-w64.txt|winpthreads|mingw-w64-libraries/winpthreads
LGPL-3.0-only.txt|Qt|GNU LESSER GENERAL PUBLIC LICENSE
GPL-3.0-only.txt|Qt|GNU GENERAL PUBLIC LICENSE
qt-third-party.txt|Qt's PCRE2|src/3rdparty/pcre2
qt-third-party.txt|Qt's libpng|src/3rdparty/libpng
qt-third-party.txt|Qt's HarfBuzz|src/3rdparty/harfbuzz-ng
qt-third-party.txt|Qt's double-conversion|src/3rdparty/double-conversion
qt-third-party.txt|Qt's zlib|src/3rdparty/zlib
qt-third-party.txt|Qt's md4c|src/3rdparty/md4c
qt-third-party.txt|Qt's TinyCBOR|src/3rdparty/tinycbor
qt-third-party.txt|Qt's SHA-3|src/3rdparty/sha3
qt-third-party.txt|Qt's Unicode data|License: Unicode
EOF

# Components named in the index by name (those without a file of their own, and the libraries).
for name in PCRE2 libpng HarfBuzz double-conversion md4c TinyCBOR BLAKE2 "Samuel Neves" zlib winpthreads \
            "GCC Runtime Library Exception" libzip CLI11 nlohmann-json spdlog fmt; do
  grep -qF -- "$name" "$licenses/README.txt" 2>/dev/null || bad "licenses/README.txt does not name $name"
done
# Nothing of the index left unfilled by the build.
! grep -q '@[A-Z_]*@' "$licenses/README.txt" || bad "licenses/README.txt has unfilled placeholders"

[ $failed -eq 0 ] && echo "licence notices complete: $(cd "$licenses" && ls | tr '\n' ' ')"
exit $failed
