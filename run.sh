#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tolvane.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
tolvane_install_deps

BUILD_DIR="${TOLVANE_BUILD_DIR:-build}"
tolvane_build "$BUILD_DIR"

if [ ! -x "$BUILD_DIR/app/tolvane" ]; then
  echo "Built the device layer, the simulator and the tools in $BUILD_DIR; the desktop application is not part of this build yet."
  exit 0
fi
exec "$BUILD_DIR/app/tolvane" "$@"
