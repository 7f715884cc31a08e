#!/usr/bin/env bash
# check-package.sh BUILD_DIR CMAKE: makes the .deb with cpack and checks it the way the distribution
# would: lintian, the desktop entry and AppStream metadata validators, the udev rules parsed by
# udevadm, every manual page rendered without warnings, the bash completion loaded. It then installs
# the package into a throwaway root (dpkg --root; with CI=true as root also for real with dpkg -i,
# purged afterwards) and runs each program's --help and --version from there.
set -euo pipefail
build=$1
cmake=$2
here=$(cd "$(dirname "$0")" && pwd)
cpack="$(dirname "$cmake")/cpack"
root=$(mktemp -d -t zol-pkg-XXXXXX)
installed=""
cleanup() {
  [ -n "$installed" ] && dpkg --purge zol-ke-update >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT

fail() { echo "package check failed: $*"; exit 1; }
# Whole outputs are captured before they are searched: a searching grep -q that stops reading
# early would fail the pipeline under pipefail.
contains() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }
for tool in lintian desktop-file-validate appstreamcli udevadm man bash; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

cd "$build"
"$cpack" -G DEB -B "$root/out" >"$root/cpack.log" 2>&1 || { cat "$root/cpack.log"; exit 1; }
deb=$(ls "$root"/out/*.deb | head -n1)
[ -n "$deb" ] || fail "no package made"
info=$(dpkg-deb --info "$deb")
contains "$info" "Package: zol-ke-update" || fail "package name"
contains "$info" "Section: electronics" || fail "section"

# Installed into an empty root with its own dpkg database: the files land where the package says,
# and nothing on this machine changes. The libraries come from the host.
fs="$root/fs"
mkdir -p "$fs/var/lib/dpkg/info" "$fs/var/lib/dpkg/updates"
: >"$fs/var/lib/dpkg/status"
dpkg --root="$fs" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$root/dpkg.log" 2>&1 ||
  { cat "$root/dpkg.log"; fail "dpkg --root -i"; }

doc=usr/share/doc/zol-ke-update
for f in usr/bin/zol-ke-update-cli usr/bin/zol-ble-dfu usr/bin/zol-sim \
         $doc/README.md $doc/copyright $doc/changelog.gz \
         usr/lib/udev/rules.d/70-zol-ke-update.rules \
         usr/share/bash-completion/completions/zol-ke-update-cli \
         usr/share/bash-completion/completions/zol-ble-dfu \
         usr/share/man/man1/zol-ke-update-cli.1.gz usr/share/man/man1/zol-ble-dfu.1.gz \
         usr/share/man/man1/zol-sim.1.gz; do
  [ -e "$fs/$f" ] || fail "$f missing"
done
programs=(zol-ke-update-cli zol-ble-dfu zol-sim)
# Nothing test-only ships: no packaged program holds a test switch (ZOL_TEST_ text).
"$here/../cli/check-no-test-switch.sh" "$fs"/usr/bin/* || fail "a packaged program holds a test switch"
if [ -x "$build/src/app/zol-ke-update" ]; then
  programs+=(zol-ke-update)
  for f in usr/bin/zol-ke-update usr/share/applications/zol-ke-update.desktop \
           usr/share/icons/hicolor/scalable/apps/zol-ke-update.svg \
           usr/share/metainfo/org.example.ZolKeUpdate.metainfo.xml usr/share/man/man1/zol-ke-update.1.gz; do
    [ -e "$fs/$f" ] || fail "$f missing"
  done
  out=$(desktop-file-validate "$fs/usr/share/applications/zol-ke-update.desktop" 2>&1) || fail "desktop entry: $out"
  [ -z "$out" ] || fail "desktop entry: $out"
  out=$(appstreamcli validate --no-net "$fs/usr/share/metainfo/org.example.ZolKeUpdate.metainfo.xml" 2>&1) ||
    fail "AppStream metadata: $out"
  libs=$(ldd "$fs/usr/bin/zol-ke-update")
  if contains "$libs" "not found"; then fail "window libraries"; fi
fi
if [ -x "$build/src/cli/zol-ke-bench" ]; then
  programs+=(zol-ke-bench)
  for f in usr/bin/zol-ke-bench usr/share/applications/zol-ke-bench.desktop \
           usr/share/icons/hicolor/scalable/apps/zol-ke-bench.svg usr/share/man/man1/zol-ke-bench.1.gz; do
    [ -e "$fs/$f" ] || fail "$f missing"
  done
  out=$(desktop-file-validate "$fs/usr/share/applications/zol-ke-bench.desktop" 2>&1) || fail "bench desktop entry: $out"
  [ -z "$out" ] || fail "bench desktop entry: $out"
fi

# Manual pages: rendered at a fixed width, groff's warnings on standard error.
for p in "${programs[@]}"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$fs/usr/share/man/man1/$p.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page of $p: $warnings"
  page=$(MANWIDTH=80 man -l "$fs/usr/share/man/man1/$p.1.gz" 2>/dev/null)
  contains "$page" "SEE ALSO" || fail "man page of $p has no SEE ALSO"
done

# udev rules: udevadm verify where this udev has it; otherwise udevadm test reads the rules from a
# private mount over /run/udev/rules.d (a mount namespace of its own, invisible outside), and every
# complaint it has about the file counts.
rules="$fs/usr/lib/udev/rules.d/70-zol-ke-update.rules"
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rules" >"$root/udev.log" 2>&1 || { cat "$root/udev.log"; fail "udev rules"; }
elif unshare --mount true 2>/dev/null && [ -e /sys/class/tty/tty0 ]; then
  mkdir -p "$root/rules"
  cp "$rules" "$root/rules/"
  unshare --mount sh -c 'mkdir -p /run/udev/rules.d && mount --bind "$1" /run/udev/rules.d &&
    udevadm test --action=add /sys/class/tty/tty0' sh "$root/rules" >"$root/udev.log" 2>&1 || true
  contains "$(cat "$root/udev.log")" "Reading rules file: /run/udev/rules.d/70-zol-ke-update.rules" ||
    { cat "$root/udev.log"; fail "udevadm did not read the rules"; }
  complaints=$(grep -F "/run/udev/rules.d/70-zol-ke-update.rules:" "$root/udev.log" || true)
  [ -z "$complaints" ] || fail "udev rules: $complaints"
else
  echo "note: udev rules not parsed (no udevadm verify, and no private mount namespace here)"
fi

# bash completion: options from the program's help, and --port offers port paths.
PATH="$fs/usr/bin:$PATH" bash -c '
  source "$1/usr/share/bash-completion/completions/zol-ke-update-cli"
  COMP_WORDS=(zol-ke-update-cli --li); COMP_CWORD=1; _zol_ke_update_cli
  [ "${COMPREPLY[*]}" = "--list-ports" ] || { echo "cli options: ${COMPREPLY[*]}"; exit 1; }
  source "$1/usr/share/bash-completion/completions/zol-ble-dfu"
  COMP_WORDS=(zol-ble-dfu --pa); COMP_CWORD=1; _zol_ble_dfu
  [ "${COMPREPLY[*]}" = "--package" ] || { echo "dfu options: ${COMPREPLY[*]}"; exit 1; }
  COMP_WORDS=(zol-ble-dfu -p /dev/tty); COMP_CWORD=2; _zol_ble_dfu
  for c in "${COMPREPLY[@]}"; do case "$c" in /dev/tty*) ;; *) echo "dfu ports: $c"; exit 1 ;; esac; done
' bash "$fs" || fail "bash completion"

# lintian: no errors; the warnings are listed for the record.
lintian --tag-display-limit 0 "$deb" >"$root/lintian.log" 2>&1 || true
if grep -q '^E: ' "$root/lintian.log"; then cat "$root/lintian.log"; fail "lintian reports errors"; fi
grep '^[WI]: ' "$root/lintian.log" || true

run_checks() { # BIN_DIR
  export ASAN_OPTIONS=detect_leaks=0
  local bin=$1
  contains "$("$bin/zol-ble-dfu" --version)" "dfu v0.4-dev based on secure dfu host version 5.0.0" ||
    fail "zol-ble-dfu --version"
  contains "$("$bin/zol-ble-dfu" --help)" "--port" || fail "zol-ble-dfu --help"
  contains "$("$bin/zol-ke-update-cli" --help)" "--list-ports" || fail "zol-ke-update-cli --help"
  contains "$("$bin/zol-ke-update-cli" --version)" "zol-ke-update-cli 2" || fail "zol-ke-update-cli --version"
  contains "$("$bin/zol-ke-update-cli" --list-ports --json)" "[" || fail "zol-ke-update-cli --list-ports --json"
  contains "$("$bin/zol-sim" --help)" "--unit" || fail "zol-sim --help"
  if [ -x "$bin/zol-ke-update" ]; then
    # Answered before the window opens: no display needed.
    contains "$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/zol-ke-update" --help)" "mf:+" || fail "zol-ke-update --help"
    contains "$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/zol-ke-update" --version)" "zol-ke-update 2" ||
      fail "zol-ke-update --version"
  fi
}
run_checks "$fs/usr/bin"

# CI runs as root on a throwaway machine: install for real, with the dependencies checked.
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && ! dpkg-query -W zol-ke-update >/dev/null 2>&1; then
  installed=yes
  dpkg -i "$deb" >"$root/dpkg-real.log" 2>&1 || { cat "$root/dpkg-real.log"; fail "dpkg -i"; }
  run_checks /usr/bin
fi
echo "package ok: $(basename "$deb")"
