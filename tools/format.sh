#!/usr/bin/env bash
# Formats the C++ sources as .clang-format says (in place), or with --check
# only reports the files that differ and fails when there are any.
#   tools/format.sh           format every C++ file of the repository
#   tools/format.sh --check   what ./test.sh runs
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
fi
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format not found (Debian package clang-format)" >&2
  exit 1
fi

# The tracked C++ files; outside a git checkout, every one under the source folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find app battery bench cli core lora maps model3d prefs records sim text tests tools ui \
    -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
fi

if [ "$check" -eq 0 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

# One run over every file; each difference is reported as "FILE:LINE:COL: error: ...".
status=0
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t bad < <(printf '%s\n' "$report" |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format.*$/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#bad[@]} -eq 0 ]; then
  printf '%s\n' "$report" | tail -n 5 >&2
  echo "format: clang-format failed" >&2
  exit 1
fi
if [ ${#bad[@]} -gt 0 ]; then
  echo "format: ${#bad[@]} file(s) differ from .clang-format:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "format: fix with 'tools/format.sh' (or 'clang-format -i FILE...'), then commit." >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
