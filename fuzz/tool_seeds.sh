#!/usr/bin/env bash
# Seeds that the codec libraries linked into make_seeds cannot write: HEIC and AVIF files
# (heif-enc), and pictures carrying ICC profiles of each colour kind in each format that embeds one
# (ImageMagick, with the profiles Ghostscript installs). Tools that are missing are skipped.
#
#   fuzz/tool_seeds.sh SEED_FOLDER
set -uo pipefail
out="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
icc=/usr/share/color/icc/ghostscript
command -v convert >/dev/null || exit 0
convert -size 24x16 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel "$tmp/a.png"
convert -size 24x16 gradient:green-yellow "$tmp/o.png"
if command -v heif-enc >/dev/null; then
  heif-enc -q 40 "$tmp/a.png" -o "$out/alpha.heic" >/dev/null 2>&1
  heif-enc -q 40 -A "$tmp/a.png" -o "$out/alpha.avif" >/dev/null 2>&1
  heif-enc -q 40 "$tmp/o.png" -o "$out/opaque.heic" >/dev/null 2>&1
fi
if [ -f "$icc/a98.icc" ]; then
  for f in png jpg webp tif; do
    convert "$tmp/o.png" -profile "$icc/srgb.icc" -profile "$icc/a98.icc" "$out/adobe-rgb.$f" 2>/dev/null
  done
  convert "$tmp/o.png" -colorspace Gray -profile "$icc/sgray.icc" "$out/grey-profile.png" 2>/dev/null
  convert "$tmp/o.png" -profile "$icc/srgb.icc" -profile "$icc/default_cmyk.icc" "$out/cmyk-profile.jpg" 2>/dev/null
  convert "$tmp/o.png" -profile "$icc/srgb.icc" -profile "$icc/default_cmyk.icc" "$out/cmyk-profile.tif" 2>/dev/null
  command -v heif-enc >/dev/null && heif-enc -q 40 "$out/adobe-rgb.png" -o "$out/adobe-rgb.heic" >/dev/null 2>&1
fi
exit 0
