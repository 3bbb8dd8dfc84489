#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build). SANITIZE selects sanitizers
# ("address,undefined" or "thread"); empty builds without them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SANITIZE=${SANITIZE:-}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DSANITIZE="$SANITIZE"
cmake --build "$BUILD_DIR" -j"$(nproc)"
