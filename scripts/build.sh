#!/usr/bin/env bash
# Configures and builds blockweave, blockweave-mean, blockweave-ansi, the glyph sheet, the tests
# and the benchmarks in build/. Extra arguments go to the configure step (-DNAME=VALUE).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j"$(nproc)"
