#!/usr/bin/env bash
# The Debian packages that building, testing and packaging Tolvane need, and
# the functions that install the missing ones. Sourced by run.sh and test.sh.
#
#   tools/deps.sh            install what is missing (network only then)
#   tools/deps.sh --check    list what is missing; exit status 1 when anything is
#
# Every entry is the name of the package that gets installed, the name
# `dpkg-query` reports, never a virtual name that another package provides
# (`libqt6serialport6-dev` is only provided by `qt6-serialport-dev`): a
# virtual name is never reported as installed and would send every run to
# the network. Add a package to the group it serves.
set -euo pipefail

TOLVANE_PACKAGES=(
  # Compilers and build tools
  build-essential cmake ninja-build pkg-config clang clang-format
  # Qt 6 and the other libraries
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev libqt6sql6-sqlite
  libqt6opengl6-dev libgl-dev libxkbcommon-dev qt6-qpa-plugins
  libbenchmark-dev nlohmann-json3-dev
  # Interface tests on a virtual display
  xvfb xauth
  # A third-party reader of the map files we write (Python's sqlite3)
  python3
  # Packaging: the DEB's library dependencies, and the checks of the
  # desktop entry and the AppStream metadata
  dpkg-dev desktop-file-utils appstream
)

# Prints the packages of TOLVANE_PACKAGES that are not installed, one a line.
tolvane_missing_deps() {
  local installed
  # One query for the whole list; names dpkg does not know print nothing.
  installed="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${TOLVANE_PACKAGES[@]}" 2>/dev/null |
    awk '$2 == "installed" { print $1 }' || true)"
  printf '%s\n' "${TOLVANE_PACKAGES[@]}" | grep -vxF -f <(printf '%s\n' "$installed") || true
}

# Installs the missing packages. Does nothing (and touches no network) when
# everything is installed; fails with the names of what is still missing
# when the installation does not succeed.
tolvane_install_deps() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "deps: not a Debian system; make sure the equivalents of these are installed: ${TOLVANE_PACKAGES[*]}" >&2
    return 0
  fi
  local missing
  missing="$(tolvane_missing_deps | tr '\n' ' ')"
  missing="${missing% }"
  if [ -z "$missing" ]; then
    return 0
  fi
  echo "Installing missing packages: $missing"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "deps: missing packages: $missing" >&2
      echo "deps: install them as root: apt-get install $missing" >&2
      return 1
    fi
    sudo=(sudo -n)
  fi
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086 # one word per package
  if ! "${sudo[@]}" apt-get update -qq || ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends $missing </dev/null; then
    local still
    still="$(tolvane_missing_deps | tr '\n' ' ')"
    echo "deps: installing failed (no network, no package source, or no permission)." >&2
    echo "deps: still missing: ${still% }" >&2
    echo "deps: install them by hand: apt-get install ${still% }" >&2
    return 1
  fi
  local after
  after="$(tolvane_missing_deps | tr '\n' ' ')"
  if [ -n "${after% }" ]; then
    echo "deps: apt-get succeeded, yet dpkg does not report these as installed: ${after% }" >&2
    echo "deps: name each package in tools/deps.sh as it is installed (not a name another package provides)." >&2
    return 1
  fi
}

# Configures (once) and builds the tree in BUILD_DIR. ccache, when present,
# speeds rebuilds up; it is never required.
tolvane_build() {
  local build_dir="$1"; shift
  if [ ! -f "$build_dir/build.ninja" ]; then
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
  elif [ $# -gt 0 ]; then
    cmake -S . -B "$build_dir" "$@" >/dev/null
  fi
  cmake --build "$build_dir"
}

# Run directly rather than sourced.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    --check)
      missing="$(tolvane_missing_deps | tr '\n' ' ')"
      if [ -n "${missing% }" ]; then
        echo "missing: ${missing% }"
        exit 1
      fi
      echo "all ${#TOLVANE_PACKAGES[@]} packages installed"
      ;;
    "")
      tolvane_install_deps
      ;;
    *)
      echo "usage: tools/deps.sh [--check]" >&2
      exit 1
      ;;
  esac
fi
