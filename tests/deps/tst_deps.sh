#!/usr/bin/env bash
# The dependency script against stand-ins for dpkg-query, apt-get and sudo:
# what it reports missing, when it reaches for the network, and what it says
# when installing fails. Usage: tst_deps.sh path/to/tools/deps.sh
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
chmod +x "$stubs"/*
export STUB_DIR="$work" PATH="$stubs:$PATH"

failures=0
check() { # check DESCRIPTION CONDITION...
  local what="$1"; shift
  if "$@"; then echo "PASS   : $what"; else echo "FAIL!  : $what"; failures=$((failures + 1)); fi
}

# shellcheck source=/dev/null
mapfile -t all < <(bash -c "source '$deps' && printf '%s\n' \"\${TOLVANE_PACKAGES[@]}\"")
first="${all[0]}"
last="${all[${#all[@]} - 1]}"
reset() { rm -f "$work/installed" "$work/apt.log" "$work/offline" "$work/provides"; printf '%s\n' "${all[@]}" >"$work/known"; }
run_install() { bash -c "source '$deps' && tolvane_install_deps" >"$work/out" 2>&1; }

# Everything installed: nothing reported, the network is never touched.
reset
printf '%s\n' "${all[@]}" >"$work/installed"
check "nothing missing with every package installed" test -z "$(bash -c "source '$deps' && tolvane_missing_deps")"
run_install; rc=$?
check "install succeeds with nothing missing" test "$rc" -eq 0
check "apt-get is not called when nothing is missing" test ! -e "$work/apt.log"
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

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
