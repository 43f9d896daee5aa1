#!/usr/bin/env bash
# Runs a command with an X display: the one that is set, or a virtual one (Xvfb).
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
