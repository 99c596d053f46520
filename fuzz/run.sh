#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan, a build
# folder of their own) and runs each for a bounded time over its seeds, the
# inputs kept from earlier crashes and what earlier runs found. Fails when
# any target crashes, leaks, trips a sanitizer or breaks one of its checks.
#
#   fuzz/run.sh [seconds-per-target] [target...]   (default 60 s, every target)
#
# LUMORA_FUZZ_BUILD names the build folder (default build-fuzz). New inputs
# go to <build>/fuzz/corpus/<target>, crashing ones to <build>/fuzz/crashes/;
# the committed seeds are only read.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=$(realpath -m "${LUMORA_FUZZ_BUILD:-$root/build-fuzz}")

all_targets=(http_answer http_url ini_file registry_file numbers jpeg)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

# The longest input of each target: a whole answer header, a city list of a
# few dozen towns, a settings file, a number, a small map.
declare -A max_len=(
  [http_answer]=4096 [http_url]=512 [ini_file]=8192
  [registry_file]=4096 [numbers]=128 [jpeg]=16384
)

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz/run.sh: clang is not installed (scripts/deps.sh installs clang and libclang-rt-dev)" >&2
  exit 1
fi

# Only the core libraries and the targets are built: no GUI code (the
# preset "fuzz" of CMakePresets.json).
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target lumora_fuzz -j2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

failed=()
summary=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  if [[ ! -x "$binary" || -z "${max_len[$target]:-}" ]]; then
    echo "fuzz/run.sh: no fuzz target '$target' (targets: ${all_targets[*]})" >&2
    exit 1
  fi
  corpus="$build/fuzz/corpus/$target"
  crashes="$build/fuzz/crashes/$target"
  log="$build/fuzz/$target.log"
  mkdir -p "$corpus" "$crashes"
  dirs=("$corpus" "$root/fuzz/corpus/$target")
  if [[ -d "$root/fuzz/regressions/$target" ]]; then dirs+=("$root/fuzz/regressions/$target"); fi
  options=(-max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/")
  if [[ -f "$root/fuzz/dict/$target.dict" ]]; then options+=(-dict="$root/fuzz/dict/$target.dict"); fi

  echo "== $target: ${seconds} s"
  status=0
  "$binary" "${options[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$corpus" -type f | wc -l)
  if ((status != 0)); then
    failed+=("$target")
    echo "-- $target FAILED (exit $status); log: $log"
    grep -E "ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written" "$log" | head -20 || true
    summary+=("$(printf '%-14s %8s %10s %8s  FAILED' "$target" "${runs:-?}" "${speed:-?}" "$found")")
  else
    summary+=("$(printf '%-14s %8s %10s %8s  ok' "$target" "$runs" "$speed" "$found")")
  fi
done

echo
printf '%-14s %8s %10s %8s  %s\n' target runs exec/s corpus result
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz/run.sh: crashes in: ${failed[*]} (inputs under $build/fuzz/crashes/)" >&2
  exit 1
fi
