#!/usr/bin/env bash
# The in-process tests (labels unit and decode) built with AddressSanitizer and
# UndefinedBehaviorSanitizer and run, then the fuzz target built the same way and run for a short
# while on its seeds and on every regression file. Called by scripts/test.sh; on its own after
# scripts/setup.sh:
#
#   bash scripts/sanitizers.sh [FUZZ_SECONDS]      default 120
#
# Builds in build-sanitizers/ and build-fuzz/; the fuzzer's seeds and corpus go to a temporary
# folder that is removed afterwards. A finding stops the script with a non-zero status and the
# fuzzer's input kept in build-fuzz/ (keep it as a regression file: tests/data/bmp-regressions/ for
# BMPs, tests/data/decoder-regressions/ for other formats).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S . -B build-sanitizers -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DBLOCKWEAVE_STATIC_CXX_RUNTIME=OFF \
  -DBLOCKWEAVE_TESTS=ON -DBLOCKWEAVE_BENCH=OFF -DBLOCKWEAVE_WARNINGS_AS_ERRORS=ON >/dev/null
# Only the executables of the in-process tests (each test is named after its executable).
targets=$(cd build-sanitizers && ctest -L 'unit|decode' --show-only=json-v1 |
  python3 -c 'import json, sys; print(" ".join(sorted(t["name"] for t in json.load(sys.stdin)["tests"])))')
[ -n "$targets" ] || { echo "ERROR: no tests labelled unit or decode" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build build-sanitizers --target $targets -j"$(nproc)"
# Some tests ask for more memory than there is, on purpose: the allocator must say no, not stop.
(cd build-sanitizers && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -L 'unit|decode' --output-on-failure)

cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-fuzz --target fuzz_load make_seeds -j"$(nproc)"
work=$(mktemp -d -t blockweave-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/corpus"
build-fuzz/make_seeds "$work/seeds" >/dev/null
fuzz/tool_seeds.sh "$work/seeds"
# Every regression file once, then the seeds for a while.
build-fuzz/fuzz_load -rss_limit_mb=2048 -timeout=20 -artifact_prefix=build-fuzz/ tests/data/bmp-regressions/* \
  tests/data/decoder-regressions/*
(cd build-fuzz && ./fuzz_load -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
  -dict=../fuzz/pictures.dict "$work/corpus" "$work/seeds")
