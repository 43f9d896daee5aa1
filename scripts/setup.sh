#!/usr/bin/env bash
# Installs what blockweave needs (Debian packages): to build and run the programs and the demo,
#   bash scripts/setup.sh
# and also what the tests and benchmarks need,
#   bash scripts/setup.sh --tests
# Runs apt-get only when something is missing; as root, or through sudo for other users.
set -euo pipefail

packages=(
  g++ cmake pkg-config          # compiler and build
  liballegro4-dev               # the Allegro 4 library: window, keyboard, PCX output
  libpng-dev zlib1g-dev         # PNG in and out
  libisal-dev                   # PNG in: the rows inflated fast
  libjpeg62-turbo-dev           # JPEG in and out
  libwebp-dev                   # WebP in and out
  libtiff-dev                   # TIFF in
  libheif-dev                   # HEIC/HEIF and AVIF in
  liblcms2-dev                  # colour profiles converted to sRGB
  xvfb xauth                    # a virtual display where no X display is set
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libgtest-dev googletest     # tests
    clang libclang-rt-14-dev    # tests: the fuzz target (libFuzzer) and the sanitizers' run-time
    graphicsmagick imagemagick  # tests: pictures as common tools write and read them
    strace                      # tests: holding a run at a chosen system call
    gdb xdotool                 # tests: holding a run at a chosen function; pressing a key in its window
    time                        # tests: a run's peak resident size (GNU time)
    ansilove tmux               # the exporter's tests: an ANSI art viewer, a terminal
    chromium                    # the page as a browser reads it (tests)
    python3-fonttools           # the page's font read by a font library that is not ours (tests)
    man-db                      # tests: the installed manual pages opened as files
    libbenchmark-dev            # benchmarks
    libheif-examples            # tests: HEIC and AVIF files made with heif-enc
    libtiff-tools webp libjpeg-turbo-progs  # tests: reference decoders (tiff2rgba, dwebp, djpeg)
    libgs-common                # tests: ICC profiles (Adobe RGB, CMYK, grey) for colour-managed files
  )
elif [ -n "${1:-}" ]; then
  echo "usage: bash scripts/setup.sh [--tests]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "ERROR: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
