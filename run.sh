#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tolvane connected to a
# simulated Halvek flight computer on a pseudo-terminal.
#
#   ./run.sh            Tolvane with a simulated Halvek listed as a serial port
#   ./run.sh --no-sim   Tolvane alone, for real hardware
#
# Other arguments are passed on to tolvane.
set -euo pipefail
cd "$(dirname "$0")"

with_sim=1
app_args=()
for arg in "$@"; do
  case "$arg" in
    --no-sim) with_sim=0 ;;
    *) app_args+=("$arg") ;;
  esac
done

source tools/deps.sh
tolvane_install_deps

BUILD_DIR="${TOLVANE_BUILD_DIR:-build}"
tolvane_build "$BUILD_DIR"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset); run it on a desktop, or under a virtual one: xvfb-run -a ./run.sh $*" >&2
  exit 1
fi

app="$BUILD_DIR/app/tolvane"
sim="$BUILD_DIR/sim/tolvane-devsim"
if [ ! -x "$app" ]; then
  echo "The build did not produce $app." >&2
  exit 1
fi

if [ "$with_sim" -eq 0 ]; then
  exec "$app" "${app_args[@]}"
fi

runtime="$(mktemp -d "${TMPDIR:-/tmp}/tolvane-run.XXXXXX")"
port="$runtime/halvek"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$sim" --halvek --link "$port" >"$runtime/devsim.out" 2>"$runtime/devsim.err" &
sim_pid=$!

# Wait (at most 10 s) until the simulator has opened its terminal.
for _ in $(seq 100); do
  [ -e "$port" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "The simulated Halvek did not start:" >&2
    cat "$runtime/devsim.err" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$port" ]; then
  echo "The simulated Halvek did not open its port in time." >&2
  exit 1
fi

echo "Simulated Halvek on $port: press \"Bağlan\" next to it on the connection page."
# The port list shows the simulator for what it is rather than its path twice.
extra="$port=Simulated Halvek"
if [ -n "${TOLVANE_EXTRA_PORTS:-}" ]; then
  extra="$port:$TOLVANE_EXTRA_PORTS"
fi
TOLVANE_EXTRA_PORTS="$extra" "$app" "${app_args[@]}"
