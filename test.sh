#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
tolvane_install_deps

# Formatting first: it fails in seconds, and tells how to fix it.
tools/format.sh --check

# Warnings are errors here (and in CI); a plain build only shows them.
BUILD_DIR="${TOLVANE_BUILD_DIR:-build}"
tolvane_build "$BUILD_DIR" -DTOLVANE_WERROR=ON

# A short run of each fuzz target when clang is present (TOLVANE_FUZZ_SECONDS=0 skips it).
fuzz_seconds="${TOLVANE_FUZZ_SECONDS:-10}"
if [ "$fuzz_seconds" != "0" ]; then
  tools/fuzz.sh "$fuzz_seconds"
fi

jobs="${TOLVANE_TEST_JOBS:-2}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" "$@"
