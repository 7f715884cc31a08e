#!/usr/bin/env bash
# The resources of every Windows program, as built and as shipped in the download (the stripped
# copies in the zip):
#   - version information: ProductName, FileDescription of that program, FileVersion and
#     ProductVersion equal to the project's version in the strings and in the fixed numbers,
#     LegalCopyright with the holder of packaging/copyright, OriginalFilename;
#   - one icon group, IDI_ICON1, with the images 16, 24, 32, 48, 64 and 256 pixels wide;
#   - exactly one manifest: asInvoker, Windows 10/11, long paths, UTF-8 as the ANSI code page;
#     per-monitor DPI awareness v2 and the common controls v6 only in the window's.
#
# usage: check-resources.sh CMAKE WRESTOOL ICOTOOL VERSION COPYRIGHT_FILE DOWNLOAD_ZIP PROGRAM...
#   PROGRAM: FILE.exe|FILE DESCRIPTION|window or console
set -euo pipefail
cmake=$1 wrestool=$2 icotool=$3 version=$4 copyright_file=$5 zip=$6
shift 6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zip=$(realpath "$zip")
(cd "$work" && "$cmake" -E tar xf "$zip")
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$folder" ] || { echo "FAILED: the zip holds no folder"; exit 1; }

holder=$(sed -n 's/^Copyright: *//p' "$copyright_file" | head -n 1)
[ -n "$holder" ] || { echo "FAILED: no Copyright line in $copyright_file"; exit 1; }
IFS=. read -r v1 v2 v3 v4 <<<"$version"
fixed_version="${v1:-0}.${v2:-0}.${v3:-0}.${v4:-0}"

# The version resource (VS_VERSIONINFO) as lines "fixed FILE PRODUCT" and "Key=Value" for each
# string, UTF-16 decoded to UTF-8. Every node: length, value length, type (1: text), key, padding
# to 4 bytes, value, padding, children.
version_lines() {
  od -An -v -tu1 "$1" | LC_ALL=C awk '
    function u16(p) { return b[p] + 256 * b[p + 1] }
    function align(p) { return p + (4 - p % 4) % 4 }
    function utf8(c) {
      if (c < 128) return sprintf("%c", c)
      if (c < 2048) return sprintf("%c%c", 192 + int(c / 64), 128 + c % 64)
      return sprintf("%c%c%c", 224 + int(c / 4096), 128 + int(c / 64) % 64, 128 + c % 64)
    }
    function text(p,   s) { s = ""; while (p < n && u16(p) != 0) { s = s utf8(u16(p)); p += 2 } end = p + 2; return s }
    function ver(p) { return u16(p + 2) "." u16(p) }
    function node(p, depth,   len, vlen, type, key, v, child) {
      len = u16(p); vlen = u16(p + 2); type = u16(p + 4)
      key = text(p + 6); v = align(end)
      if (depth == 0) {
        if (key != "VS_VERSION_INFO" || vlen != 52) { print "bad root " key; return }
        print "fixed " ver(v + 8) "." ver(v + 12) " " ver(v + 16) "." ver(v + 20)
        child = align(v + vlen)
      } else if (type == 1 && depth == 3) {
        print key "=" text(v); return
      } else {
        child = align(v + (type == 1 ? 2 * vlen : vlen))
      }
      while (child + 6 <= p + len && u16(child) > 0) { node(child, depth + 1); child = align(child + u16(child)) }
    }
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END { node(0, 0) }'
}

failed=0
failures=0
fail() { echo "FAILED: $*"; failed=1; failures=$((failures + 1)); }

check() { # FILE NAME DESCRIPTION KIND
  local file=$1 name=$2 description=$3 kind=$4 label=$5 before=$failures
  [ -f "$file" ] || { fail "$label is missing"; return; }

  local count
  count=$("$wrestool" -l -t 16 "$file" | grep -c . || true)
  if [ "$count" != 1 ]; then
    fail "$label has $count version resources"
  else
    "$wrestool" -x --raw -t 16 "$file" >"$work/version"
    version_lines "$work/version" >"$work/version.txt"
    local expected=(
      "fixed $fixed_version $fixed_version"
      "ProductName=ZOL KE Firmware Update"
      "FileDescription=$description"
      "FileVersion=$version"
      "ProductVersion=$version"
      "OriginalFilename=$name"
      "LegalCopyright=Copyright © $holder"
    )
    local line
    for line in "${expected[@]}"; do
      grep -qxF "$line" "$work/version.txt" || fail "$label: no \"$line\" in its version information: $(tr '\n' '|' <"$work/version.txt")"
    done
  fi

  # The icon group, put together again as an .ico file.
  local groups
  groups=$("$wrestool" -l -t 14 "$file" || true)
  if [ "$(grep -c . <<<"$groups")" != 1 ] || ! grep -qF -- "--name='IDI_ICON1'" <<<"$groups"; then
    fail "$label: icon groups are not the one IDI_ICON1: $groups"
  else
    "$wrestool" -x -t 14 "$file" >"$work/icon.ico"
    local sizes
    sizes=$("$icotool" -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 --bit-depth=32.*/\1/p' | sort -n | tr '\n' ' ')
    [ "$sizes" = "16 24 32 48 64 256 " ] || fail "$label: icon sizes are \"$sizes\", not 16 24 32 48 64 256 in 32 bits"
  fi

  # Exactly one manifest, ours (a toolchain's default manifest would be a second one).
  count=$("$wrestool" -l -t 24 "$file" | grep -c . || true)
  if [ "$count" != 1 ]; then
    fail "$label has $count manifests"
    return
  fi
  "$wrestool" -x --raw -t 24 "$file" >"$work/manifest"
  local must=(
    'level="asInvoker"'
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'
    '>true</longPathAware>'
    '>UTF-8</activeCodePage>'
  )
  local window_only=(
    '>PerMonitorV2</dpiAwareness>'
    '>true/pm</dpiAware>'
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
  )
  local text
  text=$(tr -s ' \r\n' ' ' <"$work/manifest")
  for line in "${must[@]}"; do
    grep -qF -- "$line" <<<"$text" || fail "$label: its manifest lacks $line"
  done
  for line in "${window_only[@]}"; do
    if [ "$kind" = window ]; then
      grep -qF -- "$line" <<<"$text" || fail "$label: the window's manifest lacks $line"
    else
      grep -qF -- "$line" <<<"$text" && fail "$label: a console program's manifest has $line"
    fi
  done
  [ "$failures" != "$before" ] || echo "$label: version $version, \"$description\", icon 16-256, manifest ($kind)"
}

for program in "$@"; do
  IFS='|' read -r file description kind <<<"$program"
  name=$(basename "$file")
  check "$file" "$name" "$description" "$kind" "$name (build)"
  check "$folder/$name" "$name" "$description" "$kind" "$name (download)"
done
exit "$failed"
