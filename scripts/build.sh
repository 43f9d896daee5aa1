#!/usr/bin/env bash
# Configures and builds blockweave, blockweave-mean, blockweave-ansi and the glyph sheet in build/.
# Extra arguments go to the configure step (-DNAME=VALUE), e.g. -DBLOCKWEAVE_TESTS=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j"$(nproc)"
