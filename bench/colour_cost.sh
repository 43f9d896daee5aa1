#!/usr/bin/env bash
# What colour management costs a run: the converter of this tree against the converter of an
# earlier revision (by default the last one before colour profiles were read, the merge base with
# main), whole runs on pictures without a profile (which must cost the same) and with one (which
# pay for loading lcms2 and converting). Median CPU time (user + system) of RUNS interleaved runs
# of each (bench/proc_stats), and the ratio.
# Usage: bash bench/colour_cost.sh [RUNS] [BASE_REVISION]   (default 21, merge-base HEAD main)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-21}"
base="${2:-$(git merge-base HEAD main)}"
[ -x build/blockweave ] && [ -x build/bench/proc_stats ] || bash scripts/build.sh -DBLOCKWEAVE_BENCH=ON >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  exec bash scripts/with-display.sh bash "$0" "$@"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The earlier converter, built from its own sources.
mkdir "$work/base-src"
git archive "$base" | tar -x -C "$work/base-src"
cmake -S "$work/base-src" -B "$work/base-build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/base-build" --target blockweave glyph_sheet -j2 >/dev/null
now="$PWD/build/blockweave" before="$work/base-build/blockweave" stats="$PWD/build/bench/proc_stats"
cp build/pdcfont.bmp "$work/"
icc=/usr/share/color/icc/ghostscript/a98.icc
cd "$work"
convert "$OLDPWD/samples/coffee.bmp" -resize '640x400!' +profile '*' p640.png
convert p640.png -quality 90 p640.jpg
convert "$OLDPWD/samples/coffee.bmp" -resize '6000x4000!' +profile '*' -quality 90 p6000.jpg
convert p640.png -profile /usr/share/color/icc/ghostscript/srgb.icc -profile "$icc" p640-adobe.png
convert p640.png -profile /usr/share/color/icc/ghostscript/srgb.icc -profile "$icc" -quality 90 p640-adobe.jpg

field() { awk -F'\t' -v n="$1" -v f="$2" '$1 == n { print $f }'; }
printf '%-26s %10s %10s %7s\n' picture "now ms" "before ms" ratio
for args in "p640.png" "p640.jpg" "p6000.jpg" "--fit p6000.jpg" "p640-adobe.png" "p640-adobe.jpg"; do
  # shellcheck disable=SC2086
  out=$("$stats" "$runs" before -- "$before" $args out.bmp --- now -- "$now" $args out.bmp)
  a=$(field now 2 <<<"$out") b=$(field before 2 <<<"$out")
  printf '%-26s %10s %10s %7s\n' "$args" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')"
done
echo "(the pictures with a profile are converted to sRGB now, and were not before)"
