#!/usr/bin/env bash
# The per-user installer under Wine, each case in a fresh Wine prefix of its own (with an Xvfb and a
# HOME of its own, so that nothing reaches the desktop of the machine).
#
# usage: wine-installer.sh CASE ZOL_SIM SETUP_EXE STAGE VERSION WORK_DIR
#   Lifecycle  the version resource and manifest of the installer; "setup.exe /S" installs into
#              %LOCALAPPDATA%\Programs\ZOL KE Firmware Update with the Start-menu shortcuts and the
#              uninstall entry of the user; the installed command line updates a logger (the
#              simulator on a mapped COM port) and writes its history into a folder of the user;
#              the shortcut starts the installed window, which shows its caption; the entry's
#              QuietUninstallString removes every installed file, the shortcut and the entry, and
#              keeps the user's history files, the one elsewhere and the one the user put into the
#              program's folder (which stays for it)
#   Upgrade    an older version, signed with a throwaway certificate made here (encrypted key and
#              password file): installer, uninstaller and programs pass "osslsigncode verify";
#              the current installer then replaces it (the file that only the older version had is
#              gone, the entry names the current version, the two shortcuts) and its uninstaller
#              leaves nothing behind
# ZOL_INSTALLER_ICON in the environment names the programs' icon, which the installer must carry.
# STAGE is the download's folder the installer was built from; an older version is built from a
# copy of it with make-installer.sh. Everything a case leaves stays in WORK_DIR/CASE, its Wine
# prefix and that folder only when it failed.
set -euo pipefail
case_name=$1
sim=$2
setup=$3
stage=$4
version=$5
work=$6/$case_name
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=$root/scripts/windows-wine
# shellcheck source=wine-lib.sh
. "$(dirname "$0")/wine-lib.sh"

rm -rf "$work"
mkdir -p "$work/home"
export WINEPREFIX=$work/prefix HOME=$work/home LC_ALL=C.UTF-8
# No menu entries or file associations on the machine's desktop (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export ZOL_WINE_LINGER_SECONDS=30

# shellcheck source=xvfb-lib.sh
. "$(dirname "$0")/xvfb-lib.sh"
cleanup() {
  wine_lib_cleanup
  "$wine" --stop || true
  stop_xvfb
}
trap cleanup EXIT
trap 'exit 143' TERM INT

start_xvfb >"$work/xvfb-start.out" || fail "Xvfb did not start"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZolKeFirmwareUpdate'
product="ZOL KE Firmware Update"
files_of() { (cd "$1" && find . -type f | sort); }
# reg_entry: the uninstall entry as "reg query" lists it; status 1 when there is none. A query that
# fails for another reason (Wine's reg does now and then on a busy machine) is tried again.
reg_entry() {
  local out status
  for _ in 1 2 3 4 5; do
    status=0
    out=$("$wine" reg query "$key" </dev/null 2>&1) || status=$?
    if [ $status -eq 0 ]; then
      tr -d '\r' <<<"$out"
      return 0
    fi
    grep -qF 'Unable to find the specified registry key' <<<"$out" && return 1
    sleep 1
  done
  fail "reg query $key fails: $out"
}
entry_exists() { reg_entry >/dev/null; }
# value_of NAME ENTRY: a value of the entry listed by reg_entry (empty when it has none).
value_of() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$2"; }
# install SETUP: a silent install; the installer waits for everything it starts.
install() {
  "$wine" "$1" /S </dev/null >"$work/install.out" 2>&1 || fail "$(basename "$1") /S ended with $?"
}
# quiet_uninstall: the entry's QuietUninstallString ("PROGRAM" ARGS), run as a command line. The
# uninstaller copies itself to TEMP and returns at once; it is done when it has removed the entry,
# its last step.
quiet_uninstall() {
  local command program args
  command=$(value_of QuietUninstallString "$(reg_entry)")
  [[ $command =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "QuietUninstallString is not \"PROGRAM\" ARGS: $command"
  program=${BASH_REMATCH[1]}
  read -r -a args <<<"${BASH_REMATCH[2]}"
  "$wine" "$program" "${args[@]}" </dev/null >"$work/uninstall.out" 2>&1 || fail "$command ended with $?"
  for _ in $(seq 1 120); do
    entry_exists || break
    sleep 0.5
  done
  ! entry_exists || fail "the uninstall entry is still there 60 s after $command"
  sleep 1 # the uninstaller's copy in TEMP ends
}

"$wine" --start
users=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
[ -n "$users" ] || fail "the new prefix has no user folder"
instdir=$users/AppData/Local/Programs/$product
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$product.lnk"
bench_shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/ZOL KE Bench.lnk"
instdir_win="C:\\users\\$(basename "$users")\\AppData\\Local\\Programs\\$product"

check_installed() { # VERSION STAGE: the files of STAGE, the shortcut and the entry of VERSION
  local want=$1 from=$2
  [ -d "$instdir" ] || fail "nothing installed in $instdir"
  diff <(files_of "$from") <(files_of "$instdir" | grep -vxF ./uninstall.exe) >"$work/files.diff" ||
    fail "installed files differ from the download: $(cat "$work/files.diff")"
  cmp -s "$from/zol-ke-update.exe" "$instdir/zol-ke-update.exe" || fail "zol-ke-update.exe differs from the download's"
  [ -f "$instdir/uninstall.exe" ] || fail "no uninstall.exe"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
  grep -qaF 'zol-ke-update.exe' <(iconv -f UTF-16LE -t UTF-8 -c "$shortcut" 2>/dev/null; cat "$shortcut") ||
    fail "the shortcut does not lead to zol-ke-update.exe"
  [ -f "$bench_shortcut" ] || fail "no Start-menu shortcut $bench_shortcut"
  grep -qaF 'zol-ke-bench.exe' <(iconv -f UTF-16LE -t UTF-8 -c "$bench_shortcut" 2>/dev/null; cat "$bench_shortcut") ||
    fail "the bench shortcut does not lead to zol-ke-bench.exe"
  local v entry
  entry=$(reg_entry) || fail "no uninstall entry"
  entry_value() { value_of "$1" "$entry"; }
  for v in DisplayName DisplayVersion Publisher DisplayIcon UninstallString QuietUninstallString \
           EstimatedSize NoModify NoRepair; do
    [ -n "$(entry_value "$v")" ] || fail "the uninstall entry has no $v: $entry"
  done
  [ "$(entry_value DisplayName)" = "$product" ] || fail "DisplayName is $(entry_value DisplayName)"
  [ "$(entry_value DisplayVersion)" = "$want" ] || fail "DisplayVersion is $(entry_value DisplayVersion), not $want"
  [ "$(entry_value DisplayIcon)" = "$instdir_win\\zol-ke-update.exe,0" ] || fail "DisplayIcon is $(entry_value DisplayIcon)"
  [ "$(entry_value UninstallString)" = "\"$instdir_win\\uninstall.exe\"" ] ||
    fail "UninstallString is $(entry_value UninstallString)"
  [ "$(entry_value QuietUninstallString)" = "\"$instdir_win\\uninstall.exe\" /S" ] ||
    fail "QuietUninstallString is $(entry_value QuietUninstallString)"
  local kb=$(($(entry_value EstimatedSize)))
  local size=$(($(du -sb "$from" | cut -f1) / 1024))
  [ "$kb" -ge "$size" ] && [ "$kb" -le $((size + 64)) ] || fail "EstimatedSize $kb KB, the files are $size KB"
}

check_removed() { # what the uninstaller leaves: nothing of its own
  [ ! -f "$shortcut" ] || fail "the shortcut is still there"
  [ ! -f "$bench_shortcut" ] || fail "the bench shortcut is still there"
  ! entry_exists || fail "the uninstall entry is still there"
  if [ -d "$instdir" ]; then
    local left
    left=$(files_of "$instdir" | grep -vxF "${1:-}" || true)
    [ -z "$left" ] || fail "left in $instdir: $(tr '\n' ' ' <<<"$left")"
    [ -z "$(find "$instdir" -mindepth 1 -type d)" ] || fail "folders left in $instdir"
  fi
}

case $case_name in
  Lifecycle)
    # ---- the installer as a file: version resource and manifest ----
    if command -v wrestool >/dev/null; then
      wrestool -x --raw -t 16 "$setup" >"$work/version.res" || fail "the installer has no version resource"
      python3 - "$work/version.res" "$version" "$product" <<'EOF' || fail "the installer's version strings are wrong"
import re, sys
# String entries of the version resource: the key in UTF-16, its NUL, padding to 4 bytes, the value.
text = open(sys.argv[1], 'rb').read().decode('utf-16-le', 'replace')
def value(key):
    m = re.search(re.escape(key) + '\0\0?([^\0]+)\0', text)
    return m.group(1) if m else None
want = {'ProductName': sys.argv[3], 'ProductVersion': sys.argv[2], 'FileVersion': sys.argv[2],
        'CompanyName': 'Quendaro'}
bad = {k: value(k) for k, v in want.items() if value(k) != v}
if bad:
    print('version strings:', bad)
    sys.exit(1)
EOF
      wrestool -x --raw -t 24 "$setup" >"$work/manifest.xml" || fail "the installer has no manifest"
      grep -q 'requestedExecutionLevel level="asInvoker"' "$work/manifest.xml" ||
        fail "the installer asks for more than the user's rights: $(cat "$work/manifest.xml")"
      wrestool -x -t 14 "$setup" >"$work/setup.ico" || fail "the installer has no icon"
      # The programs' icon (ZOL_INSTALLER_ICON, when the build made one): every image the same.
      if [ -n "${ZOL_INSTALLER_ICON:-}" ]; then
        diff <(icotool -l "$ZOL_INSTALLER_ICON") <(icotool -l "$work/setup.ico") >/dev/null ||
          fail "the installer's icon has other images than $ZOL_INSTALLER_ICON"
        count=$(icotool -l "$ZOL_INSTALLER_ICON" | wc -l)
        for i in $(seq 1 "$count"); do
          cmp -s <(icotool -x -i "$i" -o - "$ZOL_INSTALLER_ICON") <(icotool -x -i "$i" -o - "$work/setup.ico") ||
            fail "image $i of the installer's icon is not the programs' icon's"
        done
      fi
    fi

    # ---- install ----
    install "$setup"
    check_installed "$version" "$stage"

    # ---- the installed command line against the simulator ----
    # The program as shipped, so with the unit's real waits (about half a minute for the update).
    history_dir="$users/Documents/Bench Юрий"
    mkdir -p "$history_dir"
    start_sim unit com41 --no-pace --unit wlan
    "$wine" "$instdir/zol-ke-update-cli.exe" --port COM41 \
      --history "$(win_path "$history_dir/history.jsonl")" </dev/null >"$work/cli.out" 2>"$work/cli.err" ||
      fail "the installed command line ended with $?"
    [ "$(programmed unit)" = true ] || fail "the simulator's unit was not programmed"
    grep -q '"port":"COM41"' "$history_dir/history.jsonl" || fail "no history line"
    # A history file the user keeps in the program's folder.
    echo '{"kept":"by the user"}' >"$instdir/my-history.jsonl"

    # ---- the installed window, started through its shortcut ----
    caption=$(sed -n 's/.*cAppCaption = "\(.*\)";.*/\1/p' "$root/src/presenter/Presenter.h")
    [ -n "$caption" ] || fail "no caption found in the sources"
    "$wine" start /unix "$shortcut" </dev/null >"$work/window.out" 2>&1 || fail "the shortcut does not start"
    shown=""
    for _ in $(seq 1 120); do
      shown=$(xdotool search --name "^$caption\$" getwindowname 2>/dev/null | head -n 1 || true)
      [ -n "$shown" ] && break
      sleep 0.5
    done
    [ "$shown" = "$caption" ] || fail "no window \"$caption\" within 60 s"
    "$wine" --stop # ends the window with the prefix's processes

    # ---- uninstall ----
    quiet_uninstall
    check_removed ./my-history.jsonl
    [ -f "$instdir/my-history.jsonl" ] || fail "the history file in the program's folder was removed"
    [ -f "$history_dir/history.jsonl" ] || fail "the user's history file was removed"
    ;;

  Upgrade)
    # ---- an older version, signed ----
    older=2020.1.6
    printf 'throwaway-pass\n' >"$work/key-password.txt"
    openssl req -x509 -newkey rsa:2048 -keyout "$work/key.pem" -passout file:"$work/key-password.txt" \
      -out "$work/cert.pem" -days 2 -subj "/CN=ZOL throwaway signer" \
      -addext extendedKeyUsage=codeSigning >"$work/openssl.out" 2>&1 || fail "openssl made no certificate"
    export ZOL_SIGN_CERT=$work/cert.pem ZOL_SIGN_KEY=$work/key.pem ZOL_SIGN_PASSWORD_FILE=$work/key-password.txt
    old_stage=$work/stage-$older
    cp -r "$stage" "$old_stage"
    echo "only in $older" >"$old_stage/obsolete.txt"
    mkdir -p "$old_stage/obsolete-plugins"
    echo "only in $older" >"$old_stage/obsolete-plugins/old.dll"
    verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.out" 2>&1; }
    ! verify "$old_stage/zol-ke-update.exe" || fail "an unsigned program passes verify"
    "$root/packaging/windows/sign.sh" "$old_stage"/*.exe || fail "sign.sh failed"
    "$root/packaging/windows/make-installer.sh" "$old_stage" "$older" "$work/old-setup.exe" \
      >"$work/make-installer.out" 2>&1 || fail "make-installer.sh failed: $(cat "$work/make-installer.out")"
    unset ZOL_SIGN_CERT ZOL_SIGN_KEY ZOL_SIGN_PASSWORD_FILE
    ! grep -qF throwaway-pass "$work"/*.out || fail "the key's password appears in an output"
    verify "$work/old-setup.exe" || fail "the signed installer does not verify: $(cat "$work/verify.out")"
    install "$work/old-setup.exe"
    check_installed "$older" "$old_stage"
    for exe in uninstall.exe zol-ke-update.exe zol-ke-bench.exe zol-ke-update-cli.exe zol-ble-dfu.exe; do
      verify "$instdir/$exe" || fail "the installed $exe does not verify: $(cat "$work/verify.out")"
    done
    [ -f "$instdir/obsolete-plugins/old.dll" ] || fail "the older version is not installed whole"

    # ---- the current version over it ----
    install "$setup"
    check_installed "$version" "$stage"
    [ ! -e "$instdir/obsolete.txt" ] && [ ! -e "$instdir/obsolete-plugins" ] ||
      fail "files of the older version stayed: $(ls "$instdir")"
    [ "$(find "$users/AppData/Roaming/Microsoft/Windows/Start Menu" -name '*.lnk' | wc -l)" = 2 ] ||
      fail "not the two shortcuts: $(find "$users/AppData/Roaming/Microsoft/Windows/Start Menu" -name '*.lnk')"
    quiet_uninstall
    check_removed
    [ ! -d "$instdir" ] || fail "the empty program folder stayed"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
# A prefix is some 700 MB: kept only after a failure, for a look (and so is the older version's folder).
"$wine" --stop
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock" "$work"/stage-*
echo "$case_name: passed"
