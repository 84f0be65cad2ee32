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
  # Third-party reader of the KML and GPX exports in the tests
  gpsbabel
  # Packaging: the DEB's library dependencies, and the checks of the
  # desktop entry and the AppStream metadata
  dpkg-dev desktop-file-utils appstream
  # Node, to run the glTF validator on the board model files
  nodejs
)

# Packages needed only when their command (of the same name) is missing.
# Debian's nodejs comes without npm; a nodejs built elsewhere (NodeSource)
# carries npm itself and conflicts with Debian's npm package.
TOLVANE_COMMAND_PACKAGES=(npm)

# The Khronos glTF validator, from the npm registry, kept in the user's cache
# so that it survives a fresh build folder and is fetched once.
TOLVANE_GLTF_VALIDATOR_VERSION="2.0.0-dev.3.10"
TOLVANE_GLTF_VALIDATOR_DIR="${TOLVANE_GLTF_VALIDATOR_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/gltf-validator}"

# Prints the packages of TOLVANE_PACKAGES that are not installed, one a line.
tolvane_missing_deps() {
  local installed
  # One query for the whole list; names dpkg does not know print nothing.
  installed="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${TOLVANE_PACKAGES[@]}" 2>/dev/null |
    awk '$2 == "installed" { print $1 }' || true)"
  printf '%s\n' "${TOLVANE_PACKAGES[@]}" | grep -vxF -f <(printf '%s\n' "$installed") || true
  local name
  for name in "${TOLVANE_COMMAND_PACKAGES[@]}"; do
    command -v "$name" >/dev/null 2>&1 || echo "$name"
  done
}

# True when the pinned validator is in TOLVANE_GLTF_VALIDATOR_DIR.
tolvane_gltf_validator_installed() {
  local manifest="$TOLVANE_GLTF_VALIDATOR_DIR/node_modules/gltf-validator/package.json"
  [ -f "$manifest" ] && grep -qF "\"version\": \"$TOLVANE_GLTF_VALIDATOR_VERSION\"" "$manifest"
}

# Installs the validator from the npm registry when it is missing. Never
# fails the run: without it the model validation test is skipped (and says
# why).
tolvane_install_gltf_validator() {
  if tolvane_gltf_validator_installed; then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "deps: npm not found; the glTF validation test will be skipped" >&2
    return 0
  fi
  echo "Installing gltf-validator $TOLVANE_GLTF_VALIDATOR_VERSION into $TOLVANE_GLTF_VALIDATOR_DIR"
  mkdir -p "$TOLVANE_GLTF_VALIDATOR_DIR"
  if ! npm install --prefix "$TOLVANE_GLTF_VALIDATOR_DIR" --no-save --no-package-lock --no-audit --no-fund \
      --loglevel=error "gltf-validator@$TOLVANE_GLTF_VALIDATOR_VERSION" </dev/null || ! tolvane_gltf_validator_installed; then
    echo "deps: installing gltf-validator failed (no network or no npm registry); the glTF validation test will be skipped" >&2
  fi
  return 0
}

# Installs the missing packages. Does nothing (and touches no network) when
# everything is installed; fails with the names of what is still missing
# when the installation does not succeed.
tolvane_install_deps() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "deps: not a Debian system; make sure the equivalents of these are installed: ${TOLVANE_PACKAGES[*]} ${TOLVANE_COMMAND_PACKAGES[*]}" >&2
    tolvane_install_gltf_validator
    return 0
  fi
  local missing
  missing="$(tolvane_missing_deps | tr '\n' ' ')"
  missing="${missing% }"
  if [ -z "$missing" ]; then
    tolvane_install_gltf_validator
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
  tolvane_install_gltf_validator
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
      if ! tolvane_gltf_validator_installed; then
        echo "not installed (optional, tools/deps.sh installs it): gltf-validator $TOLVANE_GLTF_VALIDATOR_VERSION"
      fi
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
