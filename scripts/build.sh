#!/usr/bin/env bash
# Configures and builds Lumora into build/ (or the folder given as $1): every
# target, or only the targets named after the folder.
# LUMORA_SANITIZE=1 builds with AddressSanitizer and UBSan (the presets
# "default" and "asan" of CMakePresets.json).
#
#   scripts/build.sh                              everything into build/
#   scripts/build.sh build lumora lumora-demo-site  just those
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift || true
# The configurations are CMakePresets.json's: "default" (a warning fails
# the build, -Werror: the code builds warning-free on Debian 12 and 13) and,
# with LUMORA_SANITIZE=1, "asan" (the sanitizers' instrumentation changes
# what GCC's flow analysis warns of, so their build only shows its warnings).
if [[ "${LUMORA_SANITIZE:-0}" == 1 ]]; then
  preset=asan
else
  preset=default
fi
extra=()
# ccache (deps.sh installs it) keeps compiled objects between builds and
# between clones: paths under the source tree are hashed relative to it.
if command -v ccache >/dev/null; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root"
  # An object is the same with or without -Werror; a warning kept with a
  # cached object is printed again, and the test command fails on it.
  export CCACHE_IGNOREOPTIONS="-Werror"
fi
# A preset is read from the source folder; -B keeps the folder asked for.
(cd "$root" && cmake --preset "$preset" -B "$build" "${extra[@]}" >/dev/null)
if (($#)); then
  cmake --build "$build" -j"$(nproc)" --target "$@"
else
  cmake --build "$build" -j"$(nproc)"
fi
