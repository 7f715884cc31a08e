#!/bin/sh
# Renders the SVG icon at each size and packs the images into one Windows icon (.ico). The
# largest size is kept as PNG inside the icon, as Windows reads it since Vista; the smaller ones
# are 32-bit bitmaps with alpha, which every icon reader understands.
#
# usage: make-icon.sh RSVG_CONVERT ICOTOOL SVG OUTPUT.ico SIZE...
set -eu
rsvg=$1 icotool=$2 svg=$3 out=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=$*
set --
for size in $sizes; do
  "$rsvg" --width="$size" --height="$size" --keep-aspect-ratio --format=png \
    --output="$work/$size.png" "$svg"
  if [ "$size" -ge 256 ]; then
    set -- "$@" "--raw=$work/$size.png"
  else
    set -- "$@" "$work/$size.png"
  fi
done
mkdir -p "$(dirname "$out")"
"$icotool" --create --output="$out.tmp" "$@"
mv "$out.tmp" "$out"
