#!/usr/bin/env bash
# check-package.sh BUILD_DIR CMAKE: makes the .deb with cpack, unpacks it into a temporary root,
# checks the files it must hold and runs each program's help or version from there.
set -euo pipefail
build=$1
cmake=$2
cpack="$(dirname "$cmake")/cpack"
root=$(mktemp -d -t zol-pkg-XXXXXX)
trap 'rm -rf "$root"' EXIT

cd "$build"
"$cpack" -G DEB -B "$root/out" >"$root/cpack.log" 2>&1 || { cat "$root/cpack.log"; exit 1; }
deb=$(ls "$root"/out/*.deb | head -n1)
[ -n "$deb" ] || { echo "no package made"; exit 1; }
# Whole outputs are captured before they are searched: a searching grep -q that stops reading
# early would fail the pipeline under pipefail.
contains() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }
info=$(dpkg-deb --info "$deb")
contains "$info" "Package: zol-ke-update" || { echo "package check failed: package name"; exit 1; }
dpkg-deb -x "$deb" "$root/fs"

fail() { echo "package check failed: $*"; exit 1; }
for f in usr/bin/zol-ke-update-cli usr/bin/zol-ble-dfu usr/bin/zol-sim; do
  [ -x "$root/fs/$f" ] || fail "$f missing"
done
[ -f "$root/fs/usr/share/doc/zol-ke-update/README.md" ] || fail "README missing"
if [ -x "$build/src/app/zol-ke-update" ]; then
  [ -x "$root/fs/usr/bin/zol-ke-update" ] || fail "window program missing"
  [ -f "$root/fs/usr/share/applications/zol-ke-update.desktop" ] || fail "desktop entry missing"
  grep -q '^Exec=zol-ke-update$' "$root/fs/usr/share/applications/zol-ke-update.desktop" || fail "desktop entry"
  # The window has no help option: it must at least find all its libraries.
  libs=$(ldd "$root/fs/usr/bin/zol-ke-update")
  if contains "$libs" "not found"; then fail "window libraries"; fi
fi

export ASAN_OPTIONS=detect_leaks=0
contains "$("$root/fs/usr/bin/zol-ble-dfu" --version)" "dfu v0.4-dev based on secure dfu host version 5.0.0" ||
  fail "zol-ble-dfu --version"
contains "$("$root/fs/usr/bin/zol-ke-update-cli" --help)" "--port" || fail "zol-ke-update-cli --help"
contains "$("$root/fs/usr/bin/zol-sim" --help)" "--unit" || fail "zol-sim --help"
echo "package ok: $(basename "$deb")"
