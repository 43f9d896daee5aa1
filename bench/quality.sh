#!/usr/bin/env bash
# Picture quality of the ground models in true colour and in palettes: converts the sample photo
# and generated pictures (photo-like, noise, drawings with hard edges) with
#   blockweave --no-window --ground black|mean|best [--colors 16|256 --mean-weight W] IN OUT.bmp
# in a temporary folder, scores each saved picture against its source (bench/quality_score:
# PSNR over every pixel, RMSE after 8×8 box averaging) and prints one Markdown table: a row per
# way of converting, and per set of pictures, then over all of them, the mean PSNR and the mean
# RMSE 8×8. The palette rows try several weights of the mean term.
#
#   bash bench/quality.sh [BUILD_DIR]      (BUILD_DIR defaults to build/; build it first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for tool in blockweave bench/quality_pictures bench/quality_score bench/reduce_colours pdcfont.bmp; do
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
# The ways of converting: a row's name (no spaces) and the options it stands for; "then 16" and
# "then 256" reduce the true-colour art's colours afterwards, as blockweave-ansi --colors does.
rows=(
  "black:--ground black"
  "mean:--ground mean"
  "best:--ground best"
  "best,then-16:--ground best:16"
  "best,then-256:--ground best:256"
  "16,best,w0:--ground best --colors 16 --mean-weight 0"
  "16,best,w1:--ground best --colors 16 --mean-weight 1"
  "16,best,w2:--ground best --colors 16 --mean-weight 2"
  "16,best,w4:--ground best --colors 16 --mean-weight 4"
  "16,best,w8:--ground best --colors 16 --mean-weight 8"
  "16,best,8-grounds,w2:--ground best --colors 16 --no-ice --mean-weight 2"
  "16,mean,w2:--ground mean --colors 16 --mean-weight 2"
  "256,best,w0:--ground best --colors 256 --mean-weight 0"
  "256,best,w2:--ground best --colors 256 --mean-weight 2"
  "256,best,w4:--ground best --colors 256 --mean-weight 4"
  "16-fitted,best,w0:--ground best --palette fitted --mean-weight 0"
  "16-fitted,best,w2:--ground best --palette fitted --mean-weight 2"
)
scores="$work/scores"  # lines: row set psnr rmse8
: >"$scores"
names=()
for row in "${rows[@]}"; do
  name=${row%%:*}
  rest=${row#*:}
  read -r -a options <<<"${rest%%:*}"
  reduce=""
  [ "$rest" != "${rest%:*}" ] && reduce=${rest##*:}
  names+=("$name")
  for kind in "${sets[@]}"; do
    for source in "$work/pictures/$kind"-*.bmp; do
      if ! (cd "$work" && "$build/blockweave" --no-window "${options[@]}" "$source" out.bmp >log 2>&1); then
        echo "ERROR: blockweave ${options[*]} failed on $(basename "$source"):" >&2
        cat "$work/log" >&2
        exit 1
      fi
      [ -z "$reduce" ] || "$build/bench/reduce_colours" "$work/out.bmp" "$work/out.bmp" "$reduce"
      echo "$name $kind $("$build/bench/quality_score" "$source" "$work/out.bmp")" >>"$scores"
      rm "$work/out.bmp"
    done
  done
done

awk -v sets="${sets[*]}" -v names="${names[*]}" '
  { psnr[$1, $2] += $3; rmse[$1, $2] += $4; count[$1, $2]++
    psnr[$1, "all"] += $3; rmse[$1, "all"] += $4; count[$1, "all"]++ }
  END {
    ns = split(sets " all", set, " "); nr = split(names, name, " ")
    header = "| conversion |"; rule = "|---|"
    for (s = 1; s <= ns; s++) {
      n = count[name[1], set[s]]
      header = header sprintf(" %s PSNR dB | %s RMSE 8×8 |", set[s] " (" n ")", set[s]); rule = rule "---|---|"
    }
    print header; print rule
    for (r = 1; r <= nr; r++) {
      line = "| " name[r] " |"
      for (s = 1; s <= ns; s++) {
        k = name[r] SUBSEP set[s]
        line = line sprintf(" %.2f | %.2f |", psnr[k] / count[k], rmse[k] / count[k])
      }
      print line
    }
  }' "$scores"
