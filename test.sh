#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
tolvane_install_deps

BUILD_DIR="${TOLVANE_BUILD_DIR:-build}"
tolvane_build "$BUILD_DIR"

jobs="${TOLVANE_TEST_JOBS:-2}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" "$@"
