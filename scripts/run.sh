#!/usr/bin/env bash
# Sets up everything, builds, and starts Tamb. Arguments go to tamb
# (for example: scripts/run.sh --folder ~/src/project).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TAMB_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display available, starting Tamb under Xvfb (xvfb-run)"
    exec xvfb-run -a -s "-screen 0 1440x900x24" "$BUILD_DIR/bin/tamb" "$@"
fi
exec "$BUILD_DIR/bin/tamb" "$@"
