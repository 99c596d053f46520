#!/usr/bin/env bash
# Checks that the C++ sources (src, demo, tests, bench, fuzz) are formatted
# as .clang-format says, with clang-format 14, Debian 12's. Each major
# version of clang-format formats a little differently, so the check uses
# that one alone; on Debian 13, whose clang-format is newer, the test
# command leaves it to CI.
#
#   scripts/format-check.sh         lists each difference and fails on any
#   scripts/format-check.sh --fix   formats the files in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=clang-format-14
if ! command -v "$tool" >/dev/null; then
  echo "scripts/format-check.sh: $tool is missing (scripts/deps.sh installs it on Debian 12)" >&2
  exit 1
fi
cd "$root"
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'demo/*.cpp' 'demo/*.h' \
  'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [[ "${1:-}" == "--fix" ]]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
if ! "$tool" --dry-run -Werror "${files[@]}"; then
  echo "scripts/format-check.sh: the files above differ from .clang-format ($tool);" \
    "scripts/format-check.sh --fix formats them" >&2
  exit 1
fi
echo "format check: ${#files[@]} files as .clang-format says ($tool)"
