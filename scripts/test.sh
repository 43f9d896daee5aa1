#!/usr/bin/env bash
# Sets up, builds, and runs every test (with a virtual display where none is set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
bash ../scripts/with-display.sh ctest --output-on-failure
