#!/usr/bin/env bash
# Whole runs of the converter, measured as whole processes: the median CPU time (user + system)
# of RUNS runs, interleaved with what each is compared with, and the largest peak resident size.
# Prints four tables:
#   1. 640×400 pictures in the default mode, against the floor of a run with a window
#   2. larger pictures in the default mode, against the 640×400 run of the same format
#   3. --fit on a 6000×4000 JPEG, against chafa on the same file and grid
#   4. --no-window on a 640×400 PNG, against img2txt on it
#   5. grids of 80×25 to 400×200 cells on a 12-megapixel JPEG (--fit), against chafa on the same
#      file and grid, with the peak size of each
# Usage: bash bench/whole_run.sh [RUNS]   (default 15; builds build/ first if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-15}"

need=()
command -v chafa >/dev/null || need+=(chafa)
command -v img2txt >/dev/null || need+=(caca-utils)
command -v gm >/dev/null || need+=(graphicsmagick)
if [ ${#need[@]} -gt 0 ]; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
[ -x build/blockweave ] && [ -x build/bench/proc_stats ] && [ -x build/bench/floor ] || bash scripts/build.sh -DBLOCKWEAVE_BENCH=ON >/dev/null

# A display for the runs with a window: the one that is set, or a virtual one for this script.
if [ -z "${DISPLAY:-}" ]; then
  exec bash scripts/with-display.sh bash "$0" "$@"
fi

bin="$PWD/build"
stats="$bin/bench/proc_stats"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$bin/pdcfont.bmp" "$work/"
cd "$work"

# The pictures: the sample photo at each size, as a classic BMP, a PNG and a JPEG.
sizes=(640x400 1920x1200 3840x2400 6000x4000)
for size in "${sizes[@]}"; do
  gm convert "$OLDPWD/samples/coffee.bmp" -filter Lanczos -resize "$size!" "BMP3:p$size.bmp"
  gm convert "p$size.bmp" "p$size.png"
  gm convert "p$size.bmp" -quality 90 "p$size.jpg"
done
gm convert "$OLDPWD/samples/coffee.bmp" -filter Lanczos -resize '8000x6000!' -quality 90 p8000x6000.jpg
gm convert "$OLDPWD/samples/coffee.bmp" -filter Lanczos -resize '4240x2832!' -quality 90 p12mp.jpg

# ratio A B: A / B to two places
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
field() { awk -F'\t' -v n="$1" -v f="$2" '$1 == n { print $f }'; }

echo "1. 640×400, default mode, against the floor (start, timer, mouse, keyboard, window, exit)"
printf '%-6s %10s %10s %7s %9s\n' format "run ms" "floor ms" ratio "peak MiB"
for ext in bmp png jpg; do
  out=$("$stats" "$runs" floor -- "$bin/bench/floor" --- run -- "$bin/blockweave" "p640x400.$ext" out.bmp)
  run=$(field run 2 <<<"$out"); floor=$(field floor 2 <<<"$out")
  printf '%-6s %10s %10s %7s %9s\n' "$ext" "$run" "$floor" "$(ratio "$run" "$floor")" "$(field run 5 <<<"$out")"
done

echo
echo "2. Larger pictures, default mode, against the 640×400 run of the same format"
printf '%-6s %-10s %10s %10s %7s %9s\n' format size "run ms" "640 ms" ratio "peak MiB"
for ext in bmp png jpg; do
  for size in "${sizes[@]:1}" $([ "$ext" = jpg ] && echo 8000x6000); do
    out=$("$stats" "$runs" small -- "$bin/blockweave" "p640x400.$ext" out.bmp --- big -- "$bin/blockweave" "p$size.$ext" out.bmp)
    big=$(field big 2 <<<"$out"); small=$(field small 2 <<<"$out")
    printf '%-6s %-10s %10s %10s %7s %9s\n' "$ext" "$size" "$big" "$small" "$(ratio "$big" "$small")" "$(field big 5 <<<"$out")"
  done
done

echo
echo "3. --fit, 6000×4000, against chafa -s 80x25 on the same file"
printf '%-6s %10s %10s %7s %9s\n' format "run ms" "chafa ms" ratio "peak MiB"
for ext in jpg png bmp; do
  out=$("$stats" "$runs" chafa -- chafa -s 80x25 --animate off "p6000x4000.$ext" --- run -- "$bin/blockweave" --fit "p6000x4000.$ext" out.bmp)
  run=$(field run 2 <<<"$out"); peer=$(field chafa 2 <<<"$out")
  printf '%-6s %10s %10s %7s %9s\n' "$ext" "$run" "$peer" "$(ratio "$run" "$peer")" "$(field run 5 <<<"$out")"
done

echo
echo "4. --no-window, 640×400 PNG, against img2txt -W 80 -H 25 -f ansi"
out=$("$stats" "$runs" img2txt -- img2txt -W 80 -H 25 -f ansi p640x400.png --- run -- "$bin/blockweave" --no-window p640x400.png out.bmp)
run=$(field run 2 <<<"$out"); peer=$(field img2txt 2 <<<"$out")
printf '%10s %12s %7s %9s\n' "run ms" "img2txt ms" ratio "peak MiB"
printf '%10s %12s %7s %9s\n' "$run" "$peer" "$(ratio "$run" "$peer")" "$(field run 5 <<<"$out")"

echo
echo "5. --size CxR --fit on a 12-megapixel JPEG (4240×2832), saved as PNG and shown in the terminal"
echo "   (OUTPUT -), against chafa --size CxR on the same file"
printf '%-9s %9s %9s %9s %7s %7s %10s %10s\n' grid "run ms" "term ms" "chafa ms" ratio "term" "run MiB" "chafa MiB"
for grid in 80x25 200x60 400x200; do
  out=$("$stats" "$runs" chafa -- chafa --size "$grid" --animate off p12mp.jpg \
        --- run -- "$bin/blockweave" --no-window --size "$grid" --fit p12mp.jpg out.png \
        --- term -- "$bin/blockweave" --size "$grid" p12mp.jpg -)
  run=$(field run 2 <<<"$out"); term=$(field term 2 <<<"$out"); peer=$(field chafa 2 <<<"$out")
  printf '%-9s %9s %9s %9s %7s %7s %10s %10s\n' "$grid" "$run" "$term" "$peer" "$(ratio "$run" "$peer")" \
    "$(ratio "$term" "$peer")" "$(field run 5 <<<"$out")" "$(field chafa 5 <<<"$out")"
done
