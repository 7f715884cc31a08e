#!/usr/bin/env bash
# Builds the per-user installer (installer.nsi) from the download's folder: the files to install
# and to remove are listed from that folder's contents, so that the uninstaller removes exactly
# what the installer put there. When signing is set up (see sign.sh) the uninstaller is signed
# before it is packed, and the installer after it is written.
#
# usage: make-installer.sh STAGE VERSION OUTFILE [ICON]
#   STAGE    the folder whose contents are installed (the zip's folder)
#   VERSION  the programs' version (numbers and dots)
#   OUTFILE  the installer to write
#   ICON     optional .ico for the installer and the uninstaller
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$(cd "$1" && pwd)
version=$2
out=$(realpath -m "$3")
icon=${4:-}
makensis=${ZOL_MAKENSIS:-makensis}

say() { echo "make-installer.sh: $*" >&2; }
[[ $version =~ ^[0-9]+(\.[0-9]+){2}$ ]] || { say "version $version is not three numbers"; exit 1; }
for program in zol-ke-update.exe zol-ke-bench.exe; do
  [ -f "$stage/$program" ] || { say "$stage holds no $program"; exit 1; }
done

lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT

# Names go into NSIS strings as they are: a "$" would start a variable there and a quote would end
# the string, so such names are refused (the download has none).
odd=$(find "$stage" -name '*[$"`'"'"']*' | head -n 1)
[ -z "$odd" ] || { say "file name with a \$ or a quote: $odd"; exit 1; }
win_rel() { local r=$1; printf '%s' "${r//\//\\}"; }

{
  echo "; Generated from $stage"
  # Folders in order, each with its files; subfolders after their parent.
  while IFS= read -r -d '' dir; do
    rel=${dir#"$stage"}
    rel=${rel#/}
    if [ -z "$rel" ]; then
      echo 'SetOutPath "$INSTDIR"'
    else
      echo "SetOutPath \"\$INSTDIR\\$(win_rel "$rel")\""
    fi
    while IFS= read -r -d '' file; do
      echo "File \"$file\""
    done < <(find "$dir" -mindepth 1 -maxdepth 1 -type f -print0 | sort -z)
  done < <(find "$stage" -type d -print0 | sort -z)
} >"$lists/files.nsh"

{
  echo "; Generated from $stage"
  while IFS= read -r -d '' file; do
    rel=${file#"$stage"/}
    echo "Delete \"\$INSTDIR\\$(win_rel "$rel")\""
  done < <(find "$stage" -type f -print0 | sort -z)
  # Subfolders deepest first, each only when empty.
  while IFS= read -r -d '' dir; do
    rel=${dir#"$stage"/}
    echo "RMDir \"\$INSTDIR\\$(win_rel "$rel")\""
  done < <(find "$stage" -mindepth 1 -type d -print0 | sort -rz)
} >"$lists/unfiles.nsh"

size_kb=$(( ($(du -sb "$stage" | cut -f1) + 1023) / 1024 ))
echo "!define SIZE_KB $size_kb" >"$lists/size.nsh"

defines=(-DVERSION="$version" -DOUTFILE="$out" -DLISTS="$lists")
[ -n "$icon" ] && defines+=(-DICON="$icon")
if [ -n "${ZOL_SIGN_CERT:-}${ZOL_SIGN_KEY:-}" ]; then
  defines+=(-DSIGN_COMMAND="\"$here/sign.sh\"")
fi
mkdir -p "$(dirname "$out")"
rm -f "$out"
"$makensis" -V2 -NOCD "${defines[@]}" "$here/installer.nsi"
"$here/sign.sh" "$out"
