#!/usr/bin/env bash
# Configures and builds blockweave, blockweave-mean, the glyph sheet and the tests in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
