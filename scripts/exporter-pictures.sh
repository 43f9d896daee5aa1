#!/usr/bin/env bash
# Draws the exporter's pictures in docs/ from the sample photo, with the programs in build/:
#   docs/coffee-page.png     the page (blockweave-ansi -o coffee.html) in a Chromium window
#   docs/coffee-colours.png  the art at truecolor, 256 and 16 colours side by side
# Needs the build, Chromium, Xvfb, xdotool and ImageMagick with the DejaVu fonts (for the labels).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
work=$(mktemp -d -t blockweave-pictures.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$build/pdcfont.bmp" .
bash "$root/scripts/with-display.sh" "$build/blockweave-mean" "$root/samples/coffee.bmp" saved.bmp >/dev/null

chromium_flags=(--no-sandbox --test-type --disable-gpu --disable-quic --no-first-run --disable-background-networking
                --disable-component-update --disable-sync --user-data-dir="$work/profile")

# The three depths, each as the exporter's page at that depth (the colours a terminal or viewer
# gets), screenshot at device scale 1.
for depth in truecolor 256 16; do
  "$build/blockweave-ansi" --ground mean --colors "$depth" -o "coffee-$depth.html"
  chromium --headless "${chromium_flags[@]}" --hide-scrollbars --window-size=640,400 --force-device-scale-factor=1 \
    --virtual-time-budget=5000 --screenshot="$work/$depth.png" "file://$work/coffee-$depth.html" >/dev/null 2>&1
done
montage -font DejaVu-Sans -pointsize 18 -background white \
  -label '--colors truecolor' truecolor.png -label '--colors 256' 256.png -label '--colors 16' 16.png \
  -tile 3x1 -geometry +8+8 "$root/docs/coffee-colours.png"

# The page in a browser window on a virtual display of its own.
"$build/blockweave-ansi" --ground mean -o coffee.html
cat > window.sh <<EOF
chromium ${chromium_flags[*]} --window-position=0,0 --window-size=700,560 file://$work/coffee.html >/dev/null 2>&1 &
browser=\$!
xdotool search --sync --onlyvisible --name 'ascii' >/dev/null
sleep 3  # the first frame after the window appears
import -window root -crop 700x560+0+0 +repage "$root/docs/coffee-page.png"
kill \$browser
wait \$browser || true
EOF
xvfb-run -a -s "-screen 0 700x560x24" bash window.sh
echo "Drawn: docs/coffee-page.png docs/coffee-colours.png"
