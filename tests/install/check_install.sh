#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs:
# the three programs, the assets where the installed application finds
# them, the desktop entry, the AppStream metadata and the icons; validates
# the entry and the metadata (when the validators are installed) and starts
# the installed application once, off screen, to render its window.
#   check_install.sh BUILD_DIR APP_ID ICON_SIZES...
set -uo pipefail
build="$1"; app_id="$2"; shift 2
sizes=("$@")
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
prefix="$root/usr"

failures=0
check() { # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@" >"$root/check.out" 2>&1; then
    echo "PASS   : $what"
  else
    echo "FAIL!  : $what"; sed 's/^/         /' "$root/check.out"; failures=$((failures + 1))
  fi
}

if ! cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1; then
  cat "$root/install.log"
  echo "FAIL!  : cmake --install"
  exit 1
fi

for exe in tolvane tolvane-cli tolvane-devsim; do
  check "bin/$exe is installed and executable" test -x "$prefix/bin/$exe"
done
check "the fonts are installed under share/tolvane" test -f "$prefix/share/tolvane/assets/fonts/Roboto-Regular.ttf"
check "the icons are installed under share/tolvane" test -d "$prefix/share/tolvane/assets/icons/lucide"
check "the brand images are installed under share/tolvane" test -f "$prefix/share/tolvane/assets/logos/delvor-symbol-light.png"
desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
check "the desktop entry is installed" test -f "$desktop"
check "the desktop entry starts tolvane with the installed icon" \
  bash -c "grep -qx 'Exec=tolvane' '$desktop' && grep -qx 'Icon=$app_id' '$desktop'"
check "the AppStream metadata is installed and names the desktop entry" \
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
for n in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${n}x${n}/apps/$app_id.png"
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  check "the ${n}x${n} icon is a ${n} by ${n} PNG" \
    test "$(od -An -tx1 -j16 -N8 "$png" 2>/dev/null | tr -d ' \n')" = "$(printf '%08x%08x' "$n" "$n")"
done
check "the udev rule example is installed" test -f "$prefix/share/doc/tolvane/70-tolvane-serial.rules.example"

if command -v desktop-file-validate >/dev/null 2>&1; then
  check "desktop-file-validate accepts the entry" desktop-file-validate "$desktop"
else
  echo "SKIP   : desktop-file-validate is not installed"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  check "appstreamcli accepts the metadata" appstreamcli validate --no-net --explain "$metainfo"
else
  echo "SKIP   : appstreamcli is not installed"
fi

# The installed application on its own assets: a window with the brand
# fonts and icons rendered from share/tolvane.
shot="$root/window.png"
check "the installed tolvane starts and renders its window" \
  env QT_QPA_PLATFORM=offscreen HOME="$root/home" XDG_CONFIG_HOME="$root/home/config" \
      TOLVANE_RESOURCE_ROOT= TOLVANE_WIDGET_GRAB="$shot" TOLVANE_AUTO_QUIT=1 \
      timeout 60 "$prefix/bin/tolvane"
check "the rendered window was saved" test -s "$shot"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
