#!/usr/bin/env bash
# Sets up, builds, and converts the sample photo with both programs, then shows the sharpest of
# the three in the terminal. Results in output/:
#   output/blockweave/       black ground: coffee.png (the window), ascii, ascii.html
#   output/blockweave-mean/  mean ground:  the same three files
#   output/blockweave-best/  best ground (blockweave --ground best): the same three files
# Where no X display is set, the windows open on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
convert() {  # convert OUTPUT-FOLDER PROGRAM [OPTION]...
  local out="output/$1" program="$2"
  shift 2
  mkdir -p "$out"
  (cd "$out" && bash ../../scripts/with-display.sh "../../build/$program" --quiet "$@" ../../samples/coffee.bmp coffee.png)
  echo "$out: $(ls "$out" | tr '\n' ' ')"
}
convert blockweave blockweave
convert blockweave-mean blockweave-mean
convert blockweave-best blockweave --ground best
echo
echo "The best ground's art in this terminal (build/blockweave-ansi --ground best output/blockweave-best/ascii):"
build/blockweave-ansi --ground best output/blockweave-best/ascii
