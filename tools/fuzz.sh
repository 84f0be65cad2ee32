#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each for a while. Usage: tools/fuzz.sh [seconds-per-target]
# A crash input is kept in build-fuzz/findings/ and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build_dir="${TOLVANE_FUZZ_BUILD_DIR:-build-fuzz}"
targets=(fuzz_frame_decoder fuzz_payloads fuzz_flight_log fuzz_sim fuzz_glb_loader fuzz_archive_parser
  fuzz_simulation_import)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
if [ ! -f "$build_dir/build.ninja" ]; then
  CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_UI=OFF -DTOLVANE_BUILD_BENCH=OFF >/dev/null
fi
if ! cmake --build "$build_dir" --target "${targets[@]}" >"$build_dir/fuzz-build.log" 2>&1; then
  tail -n 30 "$build_dir/fuzz-build.log"
  echo "fuzz: build failed"
  exit 1
fi

mkdir -p "$build_dir/findings"
status=0
for t in "${targets[@]}"; do
  exe=$(find "$build_dir/tests/fuzz" -maxdepth 1 -type f -name "$t" | head -n 1)
  [ -n "$exe" ] || continue
  corpus="$build_dir/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  if [ -d "tests/fuzz/seeds/$t" ]; then
    seeds=("tests/fuzz/seeds/$t") # read only: new inputs go to the first folder
  fi
  if "$exe" -max_total_time="$seconds" -max_len=8192 -print_final_stats=0 \
      -artifact_prefix="$build_dir/findings/$t-" "$corpus" "${seeds[@]}" >"$build_dir/$t.log" 2>&1; then
    runs=$(grep -oE '#[0-9]+' "$build_dir/$t.log" | tail -n 1 | tr -d '#')
    echo "fuzz: $t ran ${seconds}s (${runs:-?} inputs), no findings"
  else
    echo "fuzz: $t FOUND A FAILURE, see $build_dir/$t.log and $build_dir/findings/"
    grep -E 'ERROR|SUMMARY' "$build_dir/$t.log" | head -n 5 || true
    status=1
  fi
done
exit $status
