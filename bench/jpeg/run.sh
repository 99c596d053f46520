#!/usr/bin/env bash
# JPEG map to "tmp.bmp": our conversion against libjpeg-turbo's `djpeg -bmp`
# on the same 840 x 612 map, both reading the JPEG file and writing a bitmap
# file beside it.
#
# The like-with-like figure is one conversion in a fresh process on both
# sides, timed the same way: each program's whole run (hyperfine) less its
# own start-up (`djpeg -version`, `lumora-jpeg2bmp --start-only`, which load
# the same libraries and convert nothing). Ours is also timed in-process: the
# first conversion of a process (a cross-check of the figure above) and the
# warm steady state (conversions 2 to 20 of one process), which djpeg never
# reaches and which is therefore no comparison with it.
# Wall-clock figures suffer on a loaded machine; CPU figures (user + system)
# less so, and both are printed.
#
#   bench/jpeg/run.sh [build-folder]     (default: build/)
#   LUMORA_BENCH_RUNS=500 bench/jpeg/run.sh
set -euo pipefail
# Figures with a decimal point whatever the desktop's language (scripts and
# benchmarks read each other's numbers); everything else keeps the user's.
if [[ -n "${LC_ALL:-}" ]]; then export LANG="$LC_ALL"; unset LC_ALL; fi
export LC_NUMERIC=C
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
bin="$build/bin/lumora-jpeg2bmp"
[[ -x "$bin" ]] || { echo "build it first: cmake --build $build --target lumora-jpeg2bmp" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --make-map "$work/map.ppm"
cjpeg -quality 80 -optimize -outfile "$work/map.jpg" "$work/map.ppm"
echo "map: 840 x 612, $(stat -c %s "$work/map.jpg") bytes of JPEG"

# Same pixels first: the bitmaps differ only in the resolution field.
djpeg -bmp -outfile "$work/djpeg.bmp" "$work/map.jpg"
"$bin" "$work/map.jpg" "$work/tmp.bmp"
cmp <(tail -c +55 "$work/djpeg.bmp") <(tail -c +55 "$work/tmp.bmp")
echo "pixels identical to djpeg's"

runs=${LUMORA_BENCH_RUNS:-300}
hyperfine -N --warmup 30 --runs "$runs" --export-csv "$work/times.csv" \
  -n djpeg "djpeg -bmp -outfile $work/djpeg.bmp $work/map.jpg" \
  -n djpeg-start "djpeg -version" \
  -n ours "$bin $work/map.jpg $work/tmp.bmp" \
  -n ours-start "$bin --start-only" >/dev/null 2>&1
# In-process: the first conversion of a process (one-off costs included) and
# the later ones (what each refresh of the running program costs), as medians
# over 25 processes of 20 conversions each.
for _ in $(seq 25); do
  "$bin" --repeat 20 "$work/map.jpg" "$work/tmp.bmp"
done >"$work/inprocess.txt"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
firstWall=$(awk '{ print $1 }' "$work/inprocess.txt" | median)
firstCpu=$(awk '{ print $2 }' "$work/inprocess.txt" | median)
laterWall=$(awk '{ print $3 }' "$work/inprocess.txt" | median)
laterCpu=$(awk '{ print $4 }' "$work/inprocess.txt" | median)

awk -F, -v fW="$firstWall" -v fC="$firstCpu" -v lW="$laterWall" -v lC="$laterCpu" '
  NR > 1 { wall[$1] = $2 * 1000; cpu[$1] = ($5 + $6) * 1000 }
  END {
    dW = wall["djpeg"] - wall["djpeg-start"]; dC = cpu["djpeg"] - cpu["djpeg-start"]
    oW = wall["ours"] - wall["ours-start"]; oC = cpu["ours"] - cpu["ours-start"]
    row = "%-44s %9.3f %9.3f\n"
    printf "%-44s %9s %9s\n", "", "wall ms", "cpu ms"
    printf row, "djpeg -bmp, whole process", wall["djpeg"], cpu["djpeg"]
    printf row, "djpeg start-up (djpeg -version)", wall["djpeg-start"], cpu["djpeg-start"]
    printf row, "djpeg conversion (the difference)", dW, dC
    printf row, "ours, whole process", wall["ours"], cpu["ours"]
    printf row, "ours start-up (loading Qt Core)", wall["ours-start"], cpu["ours-start"]
    printf row, "ours conversion (the difference)", oW, oC
    printf row, "ours in-process, first conversion", fW, fC
    printf row, "ours in-process, warm (conversions 2-20)", lW, lC
    printf "ratio ours/djpeg, one conversion in a fresh process: wall %.2f  cpu %.2f\n", oW / dW, oC / dC
    printf "ratio ours/djpeg, whole processes:                   wall %.2f  cpu %.2f\n", wall["ours"] / wall["djpeg"], cpu["ours"] / cpu["djpeg"]
    printf "ratio ours in-process first / djpeg conversion:      wall %.2f  cpu %.2f\n", fW / dW, fC / dC
    printf "ours warm steady state / djpeg conversion (not like with like): wall %.2f  cpu %.2f\n", lW / dW, lC / dC
  }' "$work/times.csv"
