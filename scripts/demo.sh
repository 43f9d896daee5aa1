#!/usr/bin/env bash
# Sets up, builds, and converts the sample photo with both programs. Results in output/:
#   output/blockweave/       black ground: coffee.bmp (the window), ascii, ascii.html
#   output/blockweave-mean/  mean ground:  the same three files
#   output/blockweave-best/  best ground (blockweave --ground best): the same three files
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
convert() {  # convert OUTPUT-FOLDER PROGRAM [OPTION]...
  local out="output/$1" program="$2"
  shift 2
  mkdir -p "$out"
  cp build/pdcfont.bmp "$out/"
  (cd "$out" && bash ../../scripts/with-display.sh "../../build/$program" "$@" ../../samples/coffee.bmp coffee.bmp)
  echo "$out: $(ls "$out" | tr '\n' ' ')"
}
convert blockweave blockweave
convert blockweave-mean blockweave-mean
convert blockweave-best blockweave --ground best
