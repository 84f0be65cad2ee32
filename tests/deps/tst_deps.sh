#!/usr/bin/env bash
# The dependency script against stand-ins for dpkg-query, apt-get, sudo and
# npm: what it reports missing, when it reaches for the network, and what it
# says when installing fails. Usage: tst_deps.sh path/to/tools/deps.sh
set -uo pipefail
deps="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stubs="$work/bin"
mkdir -p "$stubs"

# dpkg-query -W -f=FORMAT NAMES...: "name installed" for the names listed in
# $work/installed, "name not-installed" for the other names it knows
# ($work/known), nothing for names it does not know.
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
status=0
for name in "$@"; do
  case "$name" in -*) continue ;; esac
  if grep -qxF -- "$name" "$STUB_DIR/installed" 2>/dev/null; then
    echo "$name installed"
  elif grep -qxF -- "$name" "$STUB_DIR/known" 2>/dev/null; then
    echo "$name not-installed"
  else
    echo "dpkg-query: no packages found matching $name" >&2
    status=1
  fi
done
exit $status
STUB
# apt-get: every call is logged; "install" marks its packages installed
# unless $work/offline exists; with $work/provides, an install succeeds
# without the package being reported (what a virtual name does).
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STUB_DIR/apt.log"
[ -e "$STUB_DIR/offline" ] && { echo "E: could not resolve the package host" >&2; exit 100; }
if [ "${1:-}" = install ] || [[ " $* " == *" install "* ]]; then
  for name in "$@"; do
    case "$name" in -*|install) continue ;; esac
    grep -qxF -- "$name" "$STUB_DIR/provides" 2>/dev/null || echo "$name" >>"$STUB_DIR/installed"
  done
fi
exit 0
STUB
cat >"$stubs/sudo" <<'STUB'
#!/usr/bin/env bash
[ "${1:-}" = -n ] && shift
exec "$@"
STUB
# npm install --prefix DIR ... gltf-validator@VERSION: logged; puts the
# package's manifest under DIR unless $work/offline exists.
cat >"$stubs/npm" <<'STUB'
#!/usr/bin/env bash
echo "npm $*" >>"$STUB_DIR/npm.log"
[ -e "$STUB_DIR/offline" ] && { echo "npm error network request failed" >&2; exit 1; }
prefix="" package=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift ;;
    gltf-validator@*) package="$1" ;;
  esac
  shift
done
mkdir -p "$prefix/node_modules/gltf-validator"
printf '{\n  "name": "gltf-validator",\n  "version": "%s"\n}\n' "${package#gltf-validator@}" \
  >"$prefix/node_modules/gltf-validator/package.json"
STUB
chmod +x "$stubs"/*
export STUB_DIR="$work" PATH="$stubs:$PATH" TOLVANE_GLTF_VALIDATOR_DIR="$work/validator"

failures=0
check() { # check DESCRIPTION CONDITION...
  local what="$1"; shift
  if "$@"; then echo "PASS   : $what"; else echo "FAIL!  : $what"; failures=$((failures + 1)); fi
}

# shellcheck source=/dev/null
mapfile -t all < <(bash -c "source '$deps' && printf '%s\n' \"\${TOLVANE_PACKAGES[@]}\"")
first="${all[0]}"
last="${all[${#all[@]} - 1]}"
validator_version="$(bash -c "source '$deps' && echo \"\$TOLVANE_GLTF_VALIDATOR_VERSION\"")"
install_validator() {
  mkdir -p "$work/validator/node_modules/gltf-validator"
  printf '{ "version": "%s" }\n' "$1" >"$work/validator/node_modules/gltf-validator/package.json"
}
# Every case starts with the validator in place, so that only the cases
# about it reach for npm.
reset() {
  rm -rf "$work/installed" "$work/apt.log" "$work/npm.log" "$work/offline" "$work/provides" "$work/validator"
  printf '%s\n' "${all[@]}" >"$work/known"
  install_validator "$validator_version"
}
run_install() { bash -c "source '$deps' && tolvane_install_deps" >"$work/out" 2>&1; }

# Everything installed: nothing reported, the network is never touched.
reset
printf '%s\n' "${all[@]}" >"$work/installed"
check "nothing missing with every package installed" test -z "$(bash -c "source '$deps' && tolvane_missing_deps")"
run_install; rc=$?
check "install succeeds with nothing missing" test "$rc" -eq 0
check "apt-get is not called when nothing is missing" test ! -e "$work/apt.log"
check "npm is not called when the validator is installed" test ! -e "$work/npm.log"
bash "$deps" --check >"$work/out" 2>&1
check "--check exits 0 with nothing missing" test $? -eq 0

# Two missing: exactly those are installed, after one update.
reset
printf '%s\n' "${all[@]}" | grep -vxF -e "$first" -e "$last" >"$work/installed"
bash "$deps" --check >"$work/out" 2>&1
check "--check exits 1 and names what is missing" \
  bash -c "[ $? -eq 1 ] && grep -q -- '$first' '$work/out' && grep -q -- '$last' '$work/out'"
run_install; rc=$?
check "missing packages are installed" test "$rc" -eq 0
check "apt-get updates once, then installs only the missing packages" \
  diff <(printf 'apt-get update -qq\napt-get install -y -qq --no-install-recommends %s %s\n' "$first" "$last") "$work/apt.log"
check "nothing is missing after the install" test -z "$(bash -c "source '$deps' && tolvane_missing_deps")"

# A package dpkg has never heard of counts as missing.
reset
printf '%s\n' "${all[@]}" | grep -vxF -e "$last" >"$work/installed"
grep -vxF -e "$last" "$work/known" >"$work/known.new" && mv "$work/known.new" "$work/known"
check "an unknown name is missing" test "$(bash -c "source '$deps' && tolvane_missing_deps")" = "$last"

# Offline: the run fails and says what is missing.
reset
printf '%s\n' "${all[@]}" | grep -vxF -e "$first" >"$work/installed"
touch "$work/offline"
run_install; rc=$?
check "an install that cannot reach the network fails" test "$rc" -ne 0
check "the failure names the missing package" grep -q -- "still missing: $first\$" "$work/out"

# A name that installs without ever being reported (a virtual name).
reset
printf '%s\n' "${all[@]}" | grep -vxF -e "$first" >"$work/installed"
echo "$first" >"$work/provides"
run_install; rc=$?
check "a package still unreported after a successful install fails the run" test "$rc" -ne 0
check "that failure names the package" grep -q -- "not report these as installed: $first\$" "$work/out"

# A package needed only for its command: missing exactly when the command is.
reset
printf '%s\n' "${all[@]}" >"$work/installed"
check "a package whose command is missing is listed" \
  test "$(bash -c "source '$deps' && TOLVANE_COMMAND_PACKAGES=(tolvane-no-such-command) && tolvane_missing_deps")" = \
  tolvane-no-such-command
check "a package whose command is present is not" \
  test -z "$(bash -c "source '$deps' && TOLVANE_COMMAND_PACKAGES=(bash) && tolvane_missing_deps")"

# The glTF validator: fetched once, pinned, into its folder; a failure to
# fetch it does not fail the run.
reset
printf '%s\n' "${all[@]}" >"$work/installed"
rm -rf "$work/validator"
run_install; rc=$?
check "a missing validator is installed" test "$rc" -eq 0
check "npm installs the pinned validator into its folder, once" \
  bash -c "[ \$(wc -l <'$work/npm.log') -eq 1 ] && grep -q -- '--prefix $work/validator .*gltf-validator@$validator_version\$' '$work/npm.log'"
check "deps.sh --check no longer mentions the validator" bash -c "! bash '$deps' --check | grep -q gltf-validator"
run_install
check "an installed validator is not fetched again" test "$(wc -l <"$work/npm.log")" -eq 1
install_validator "0.0.1"
run_install
check "a validator of another version is replaced" test "$(wc -l <"$work/npm.log")" -eq 2
rm -rf "$work/validator"
touch "$work/offline"
run_install; rc=$?
check "a validator that cannot be fetched does not fail the run" test "$rc" -eq 0
check "that run says the validation test will be skipped" grep -q "validation test will be skipped" "$work/out"
check "deps.sh --check names the missing validator without failing" \
  bash -c "bash '$deps' --check >'$work/check' && grep -q 'gltf-validator' '$work/check'"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
