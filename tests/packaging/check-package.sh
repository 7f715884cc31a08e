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
dpkg-deb --info "$deb" | grep -q "Package: zol-ke-update"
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
  if ldd "$root/fs/usr/bin/zol-ke-update" | grep -q "not found"; then fail "window libraries"; fi
fi

export ASAN_OPTIONS=detect_leaks=0
"$root/fs/usr/bin/zol-ble-dfu" --version | grep -q "dfu v0.4-dev based on secure dfu host version 5.0.0" || fail "zol-ble-dfu --version"
"$root/fs/usr/bin/zol-ke-update-cli" --help | grep -q -- "--port" || fail "zol-ke-update-cli --help"
"$root/fs/usr/bin/zol-sim" --help | grep -q -- "--unit" || fail "zol-sim --help"
echo "package ok: $(basename "$deb")"
