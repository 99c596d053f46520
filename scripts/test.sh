#!/usr/bin/env bash
# Builds Lumora and runs every test. Installs missing Debian packages first.
# Starts what the tests need: a virtual display with a window manager and a
# tray host; the tests start the demo site and the proxy themselves on free
# ports. Everything started here is stopped on exit, also when a test fails.
#
#   scripts/test.sh              the normal build and the whole suite
#   scripts/test.sh --sanitize   the same under AddressSanitizer + UBSan
# After the suite, a short pass of the fuzz targets (about 10 s each, a clang
# build of their own under AddressSanitizer + UBSan; see fuzz/run.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build"
if [[ "${1:-}" == "--sanitize" ]]; then
  export LUMORA_SANITIZE=1
  build="$root/build-asan"
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  shift
fi
"$root/scripts/build.sh" "$build"

source "$root/scripts/virtual-display.sh"
trap lumora_stop_display EXIT
lumora_start_display

cd "$build"
ctest --output-on-failure -j2 --timeout 300 "$@"

# The fuzz pass needs clang; deps.sh installs it, so its absence is an error.
if ! command -v clang++ >/dev/null; then
  echo "scripts/test.sh: clang++ is missing, the fuzz pass cannot run (scripts/deps.sh installs it)" >&2
  exit 1
fi
"$root/fuzz/run.sh" 10
