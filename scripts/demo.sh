#!/usr/bin/env bash
# Sets up, builds, and converts the sample photo with both programs. Results in output/:
#   output/blockweave/       black ground: coffee.bmp (the window), ascii, ascii.html
#   output/blockweave-mean/  mean ground:  the same three files
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
for program in blockweave blockweave-mean; do
  out="output/$program"
  mkdir -p "$out"
  cp build/pdcfont.bmp "$out/"
  (cd "$out" && bash ../../scripts/with-display.sh "../../build/$program" ../../samples/coffee.bmp coffee.bmp)
  echo "$program: $(ls "$out" | tr '\n' ' ')"
done
