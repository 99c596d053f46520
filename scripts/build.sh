#!/usr/bin/env bash
# Configures and builds Lumora into build/ (or the folder given as $1): every
# target, or only the targets named after the folder.
# LUMORA_SANITIZE=1 builds with AddressSanitizer and UBSan.
#
#   scripts/build.sh                              everything into build/
#   scripts/build.sh build lumora lumora-demo-site  just those
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
# Warnings fail the build (-Werror): the code builds warning-free on
# Debian 12 and 13. The sanitizers' instrumentation changes what GCC's flow
# analysis warns of, so their build only shows its warnings.
if [[ "${LUMORA_SANITIZE:-0}" == 1 ]]; then
  extra=(-DLUMORA_SANITIZE=ON -DLUMORA_WERROR=OFF)
else
  extra=(-DLUMORA_WERROR=ON)
fi
# ccache (deps.sh installs it) keeps compiled objects between builds and
# between clones: paths under the source tree are hashed relative to it.
if command -v ccache >/dev/null; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root"
  # An object is the same with or without -Werror; a warning kept with a
  # cached object is printed again, and the test command fails on it.
  export CCACHE_IGNOREOPTIONS="-Werror"
fi
cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" >/dev/null
if (($#)); then
  cmake --build "$build" -j"$(nproc)" --target "$@"
else
  cmake --build "$build" -j"$(nproc)"
fi
