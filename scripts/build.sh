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
extra=()
if [[ "${LUMORA_SANITIZE:-0}" == 1 ]]; then extra+=(-DLUMORA_SANITIZE=ON); fi
# ccache (deps.sh installs it) keeps compiled objects between builds and
# between clones: paths under the source tree are hashed relative to it.
if command -v ccache >/dev/null; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root"
fi
cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" >/dev/null
if (($#)); then
  cmake --build "$build" -j"$(nproc)" --target "$@"
else
  cmake --build "$build" -j"$(nproc)"
fi
