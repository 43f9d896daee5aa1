#!/usr/bin/env bash
# Picture quality of the three ground models: converts the sample photo and generated pictures
# (photo-like, noise, drawings with hard edges) with
#   blockweave --no-window --ground black|mean|best IN OUT.bmp
# in a temporary folder, scores each saved picture against its source (bench/quality_score:
# PSNR over every pixel, RMSE after 8×8 box averaging) and prints one Markdown table: a row per
# ground model, and per set of pictures the mean PSNR and the mean RMSE 8×8 of its pictures.
#
#   bash bench/quality.sh [BUILD_DIR]      (BUILD_DIR defaults to build/; build it first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for tool in blockweave bench/quality_pictures bench/quality_score pdcfont.bmp; do
  if [ ! -e "$build/$tool" ]; then
    echo "ERROR: $build/$tool not found: build the project first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pictures"
"$build/bench/quality_pictures" "$work/pictures"
cp "$root/samples/coffee.bmp" "$work/pictures/sample-1.bmp"
cp "$build/pdcfont.bmp" "$work/"

sets=(sample photo noise drawing)
grounds=(black mean best)
scores="$work/scores"  # lines: ground set psnr rmse8
: >"$scores"
for ground in "${grounds[@]}"; do
  for kind in "${sets[@]}"; do
    for source in "$work/pictures/$kind"-*.bmp; do
      if ! (cd "$work" && "$build/blockweave" --no-window --ground "$ground" "$source" out.bmp >log 2>&1); then
        echo "ERROR: blockweave --ground $ground failed on $(basename "$source"):" >&2
        cat "$work/log" >&2
        exit 1
      fi
      echo "$ground $kind $("$build/bench/quality_score" "$source" "$work/out.bmp")" >>"$scores"
      rm "$work/out.bmp"
    done
  done
done

awk -v sets="${sets[*]}" -v grounds="${grounds[*]}" '
  { psnr[$1, $2] += $3; rmse[$1, $2] += $4; count[$1, $2]++ }
  END {
    ns = split(sets, set, " "); ng = split(grounds, ground, " ")
    header = "| ground |"; rule = "|---|"
    for (s = 1; s <= ns; s++) {
      n = count[ground[1], set[s]]
      header = header sprintf(" %s PSNR dB | %s RMSE 8×8 |", set[s] " (" n ")", set[s]); rule = rule "---|---|"
    }
    print header; print rule
    for (g = 1; g <= ng; g++) {
      line = "| " ground[g] " |"
      for (s = 1; s <= ns; s++) {
        k = ground[g] SUBSEP set[s]
        line = line sprintf(" %.2f | %.2f |", psnr[k] / count[k], rmse[k] / count[k])
      }
      print line
    }
  }' "$scores"
