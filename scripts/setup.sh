#!/usr/bin/env bash
# A newcomer's first command: installs the Debian packages, builds everything and runs the demo
# host against the simulated device (tools/hostsim).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
"$BUILD_DIR/bin/hostsim" --frame "$BUILD_DIR/hostsim-frame.jpg"
