#!/usr/bin/env bash
# Builds the picture-loading fuzzer and runs it for a while (not part of CI).
#
#   fuzz/run.sh [SECONDS] [extra libFuzzer options...]     default: 600 seconds
#
# Everything it makes goes to $FUZZ_WORK (default /tmp/blockweave-fuzz), outside the work tree:
#   allegro-4.4.3.1/   the library's source (Debian's allegro4.4 source package, checksum pinned)
#   bmp_asan.o         the library's BMP loader (src/bmp.c) built with ASan + UBSan; it takes the
#                      place of the shared library's copy, the rest of the library is used as is
#   seeds/             our own seed files of every format (fuzz/make_seeds.cpp, fuzz/tool_seeds.sh),
#                      written anew on every run
#   corpus/            the corpus the fuzzer grows, kept between runs
#   crashes/           inputs that made it fail; keep each as a regression file: BMPs in
#                      tests/data/bmp-regressions/, other formats in tests/data/decoder-regressions/
# One fuzzing process only.
#
# To watch the library's own loader fail on hostile files (no check in front of it):
#   BLOCKWEAVE_FUZZ_UNCHECKED=1 $FUZZ_WORK/fuzz_load -fork=1 -ignore_crashes=1 -ignore_ooms=1 \
#     -ignore_timeouts=1 -malloc_limit_mb=512 -timeout=5 -max_total_time=300 NEW_CORPUS VALID_SEEDS
set -euo pipefail

seconds="${1:-600}"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
work="${FUZZ_WORK:-/tmp/blockweave-fuzz}"
source_version="4.4.3.1"
source_tarball="allegro4.4_${source_version}.orig.tar.gz"
source_sha256="ec19dbc9a021244582b4819b3583ee594b50141f9fcf6944a4ed8069cbf8d4d4"
mkdir -p "$work/seeds" "$work/corpus" "$work/crashes"

# Tools: clang with libFuzzer and the sanitizer run-time, and the library itself.
need=()
command -v clang++ >/dev/null || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-14-dev)
command -v cmake >/dev/null || need+=(cmake)
[ -f /usr/include/allegro.h ] || need+=(liballegro4-dev)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# The library's source, from Debian's source package (needs a deb-src line for bookworm).
if [ ! -f "$work/allegro-$source_version/src/bmp.c" ]; then
  if [ ! -f "$work/$source_tarball" ]; then
    if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        >/etc/apt/sources.list.d/debian-src.sources
      apt-get update -qq
    fi
    # Only the upstream tarball is needed; a missing Debian part is not an error here.
    (cd "$work" && apt-get source --download-only allegro4.4 || true)
  fi
  echo "$source_sha256  $work/$source_tarball" | sha256sum -c --quiet
  tar -xzf "$work/$source_tarball" -C "$work" "allegro-$source_version/src/bmp.c"
fi

san=(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1)
# The loader compiled against the installed headers, so it matches the installed library.
# fuzzer-no-link: the loader's own branches guide the fuzzer too.
clang "${san[@]}" -fsanitize=fuzzer-no-link -w -c "$work/allegro-$source_version/src/bmp.c" -o "$work/bmp_asan.o"

# The project's libraries, the fuzz target and the seed writer (fuzz/CMakeLists.txt).
cmake -S "$here" -B "$work/build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DBMP_ASAN_OBJECT="$work/bmp_asan.o" >/dev/null
cmake --build "$work/build" --target fuzz_load make_seeds -j2
cp "$work/build/fuzz_load" "$work/build/make_seeds" "$work/"
rm -f "$work"/seeds/*
"$work/make_seeds" "$work/seeds"
"$here/tool_seeds.sh" "$work/seeds"

cd "$work"
exec ./fuzz_load -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
  -dict="$here/pictures.dict" -artifact_prefix="$work/crashes/" "$@" "$work/corpus" "$work/seeds"
