#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tolvane need,
# only those that are missing. Sourced by run.sh and test.sh.
set -euo pipefail

TOLVANE_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang clang-format
  qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev qt6-svg-dev libqt6sql6-sqlite
  libqt6opengl6-dev libgl-dev libxkbcommon-dev qt6-qpa-plugins
  libbenchmark-dev nlohmann-json3-dev
  xvfb xauth
)

tolvane_install_deps() {
  local missing=()
  local pkg
  for pkg in "${TOLVANE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo -n)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# Configures and builds the tree in BUILD_DIR. Further arguments are CMake
# options; they are applied to an existing build folder too.
tolvane_build() {
  local build_dir="$1"; shift
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  elif [ $# -gt 0 ]; then
    cmake -S . -B "$build_dir" "$@" >/dev/null
  fi
  cmake --build "$build_dir"
}
