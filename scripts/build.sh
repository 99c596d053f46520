#!/usr/bin/env bash
# Configures and builds Lumora into build/ (or the folder given as $1).
# LUMORA_SANITIZE=1 builds with AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
extra=()
if [[ "${LUMORA_SANITIZE:-0}" == 1 ]]; then extra+=(-DLUMORA_SANITIZE=ON); fi
cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
