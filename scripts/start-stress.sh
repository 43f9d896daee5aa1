#!/usr/bin/env bash
# Starts a program many times, two runs at a time, on one display of its own, and counts the runs
# that fail. Run from the repository's folder after a build:
#
#   bash scripts/start-stress.sh [RUNS] [PROGRAM]
#
# RUNS (default 1000) is the total; two loops of RUNS/2 runs each go side by side, each in a
# folder of its own, converting the sample photo. PROGRAM defaults to build/blockweave.
#
# The display is a fresh Xvfb with its default settings, so it resets whenever its last client
# leaves: one run ending while the other connects is the moment that start-up must survive.
# Prints each failed run's output and a summary; the status is 1 when any run failed.
set -euo pipefail

runs=${1:-1000}
program=$(realpath "${2:-build/blockweave}")
sheet=$(dirname "$program")/pdcfont.bmp
photo=samples/coffee.bmp
for f in "$program" "$sheet" "$photo"; do
  [ -e "$f" ] || { echo "ERROR: $f not found (build first, run from the repository's folder)" >&2; exit 1; }
done

work=$(mktemp -d -t blockweave-stress.XXXXXX)
xvfb_pid=
clean_up() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap clean_up EXIT

# Xvfb chooses a free display number and writes it to the FIFO once it accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 60 number <"$work/display"; then
  echo "ERROR: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"

# One loop: `count` runs, one after another, in folder `dir`; each failure's output is kept.
loop() {
  local dir=$1 count=$2 i
  mkdir -p "$dir"
  cp "$sheet" "$dir/pdcfont.bmp"
  cp "$photo" "$dir/in.bmp"
  cd "$dir"
  for ((i = 1; i <= count; i++)); do
    if ! "$program" in.bmp out.bmp >out.txt 2>&1; then
      cp out.txt "failed-$i.txt"
    fi
  done
}

start=$(date +%s)
loop "$work/a" $((runs / 2)) &
first=$!
loop "$work/b" $((runs - runs / 2)) &
second=$!
wait "$first" "$second"
seconds=$(($(date +%s) - start))

failed=0
for f in "$work"/a/failed-*.txt "$work"/b/failed-*.txt; do
  [ -e "$f" ] || continue
  failed=$((failed + 1))
  echo "--- ${f#"$work"/}"
  cat "$f"
done
echo "$(basename "$program"): $runs runs, two at a time on display $DISPLAY, $failed failed ($seconds s)"
[ "$failed" -eq 0 ]
