#!/usr/bin/env bash
# A newcomer's first command: installs the Debian packages and builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
