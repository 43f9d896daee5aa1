#!/usr/bin/env bash
# Sets up, builds the programs, the tests and the benchmarks (every warning an error) and runs
# every test, with a virtual display where none is set; then the in-process tests under the
# sanitizers and a short run of the fuzz target (scripts/sanitizers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
bash scripts/build.sh -DBLOCKWEAVE_TESTS=ON -DBLOCKWEAVE_BENCH=ON -DBLOCKWEAVE_WARNINGS_AS_ERRORS=ON
(cd build && bash ../scripts/with-display.sh ctest -j"$(nproc)" --output-on-failure)
bash scripts/sanitizers.sh
