#!/usr/bin/env bash
# Many photos in one run against one run a photo: 200 JPEG photos of 4000×3000 converted with
# --fit into PNG, record and page each,
#   1. by one batch run (--output-dir) with as many jobs as there are processors,
#   2. by xargs -P over single runs (--no-window) with the same number of jobs,
#   3. by one batch run on one processor (taskset -c 0; the jobs follow the processors allowed),
# each RUNS times, interleaved; prints the median wall time, pictures per second and CPU time
# (user + system) of each, and the ratios. The photos are made once (ImageMagick, from the sample
# photo) in $BENCH_WORK (default /tmp/blockweave-batch-bench, about 500 MB).
# Usage: bash bench/batch.sh [RUNS]   (default 3; builds build/ first if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
[ -x build/blockweave ] || bash scripts/build.sh >/dev/null
program="$PWD/build/blockweave"
jobs=$(nproc)
work="${BENCH_WORK:-/tmp/blockweave-batch-bench}"
mkdir -p "$work/photos"
for i in $(seq -w 1 200); do
  [ -f "$work/photos/photo$i.jpg" ] ||
    convert samples/coffee.bmp -resize '4000x3000!' -modulate 100,$((60 + 10#$i % 80)),$((10#$i * 7 % 200)) \
      -quality 90 "$work/photos/photo$i.jpg"
done
cp build/pdcfont.bmp "$work/"
cd "$work"

# seconds SCRIPT: runs the bash SCRIPT, prints its wall time; the CPU time of it and its children
# goes to cpu.txt. A run that fails stops the benchmark.
seconds() {
  local t0 t1
  rm -rf out  # the last run's outputs go before the clock starts
  t0=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o cpu.txt bash -c "$1" >/dev/null 2>run-errors.txt ||
    { echo "ERROR: the run failed: $1" >&2; cat run-errors.txt >&2; exit 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
export program jobs
batch="\"\$program\" --quiet --fit --output-dir out photos/*.jpg"
one="taskset -c 0 \"\$program\" --quiet --fit --output-dir out photos/*.jpg"
singles='mkdir out && ls photos/*.jpg | xargs -P "$jobs" -I{} sh -c '"'"'n=$(basename "$1" .jpg); exec "$0" --quiet --no-window --fit --record "out/$n.ascii" --page "out/$n.html" "$1" "out/$n.png"'"'"' "$program" {}'
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >batch.txt; : >singles.txt; : >one.txt
for ((r = 1; r <= runs; r++)); do
  echo "$(seconds "$batch") $(awk '{ print $1 + $2 }' cpu.txt)" >>batch.txt
  echo "$(seconds "$singles") $(awk '{ print $1 + $2 }' cpu.txt)" >>singles.txt
  echo "$(seconds "$one") $(awk '{ print $1 + $2 }' cpu.txt)" >>one.txt
done
row() {  # NAME FILE
  local wall cpu
  wall=$(cut -d' ' -f1 "$2" | median); cpu=$(cut -d' ' -f2 "$2" | median)
  printf '%-34s %8s %10s %8s\n' "$1" "$wall" "$(awk -v w="$wall" 'BEGIN { printf "%.1f", 200 / w }')" "$cpu"
}
echo "200 photos of 4000x3000, --fit, PNG + record + page; $jobs processors; median of $runs runs"
printf '%-34s %8s %10s %8s\n' "" "wall s" "pictures/s" "cpu s"
row "batch, $jobs processors" batch.txt
row "xargs -P $jobs over single runs" singles.txt
row "batch, 1 processor" one.txt
b=$(cut -d' ' -f1 batch.txt | median); s=$(cut -d' ' -f1 singles.txt | median); o=$(cut -d' ' -f1 one.txt | median)
echo "batch against single runs: $(awk -v b="$b" -v s="$s" 'BEGIN { printf "%.2f", s / b }')x the pictures per second"
echo "batch, $jobs processors against 1: $(awk -v b="$b" -v o="$o" 'BEGIN { printf "%.2f", o / b }')x faster"
