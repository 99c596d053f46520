#!/usr/bin/env bash
# One command for every benchmark: builds what is missing, starts a virtual
# display when there is none, runs each benchmark, keeps their own reports
# and ends with one table of the figures, each with how it was measured.
#
#   bench/report.sh [build-folder]      (default: build/)
#
# A benchmark that is absent from the tree or fails is reported as such and
# the others go on.
set -uo pipefail
# Figures with a decimal point whatever the desktop's language (scripts and
# benchmarks read each other's numbers); everything else keeps the user's.
if [[ -n "${LC_ALL:-}" ]]; then export LANG="$LC_ALL"; unset LC_ALL; fi
export LC_NUMERIC=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
bin="$build/bin"

targets=(lumora lumora-demo-site lumora_archive_browser lumora_archive_helper lumora-bench-floor bench_startup bench_http
  bench_archive bench_longrun lumora-jpeg2bmp bench_wallpaper)
[[ -f "$root/bench/refresh/CMakeLists.txt" ]] && targets+=(bench_refresh)
if [[ ! -f "$build/build.ninja" ]]; then
  (cd "$root" && cmake --preset bench -B "$build" >/dev/null) || exit 1
fi
# Each target on its own, so one that does not build leaves the others.
for t in "${targets[@]}"; do
  cmake --build "$build" --target "$t" -j2 >/dev/null 2>&1 || echo "note: $t did not build" >&2
done

if [[ -z "${DISPLAY:-}" ]]; then
  # shellcheck source=../scripts/virtual-display.sh
  source "$root/scripts/virtual-display.sh"
  lumora_start_display
  trap lumora_stop_display EXIT
fi
export LUMORA_BIN_DIR="$bin"
# The archive's browser refuses to run as root with its sandbox on.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

work=$(mktemp -d)
busy=() # the busy loops of the loaded runs, ended however the report ends
trap 'kill "${busy[@]}" 2>/dev/null; rm -rf "$work"; declare -F lumora_stop_display >/dev/null && lumora_stop_display' EXIT

# run <name> <command...>: its report to $work/<name>, shown as it goes.
run() {
  local name=$1
  shift
  echo "=== $name: $*"
  if [[ ! -x "$1" ]]; then
    echo "absent" | tee "$work/$name"
    return
  fi
  "$@" 2>"$work/$name.err" | tee "$work/$name"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "(ended with an error)"; tail -3 "$work/$name.err"; }
}

# Ours, the bare Qt window and meteo-qt, interleaved run by run.
run startup "$bin/bench_startup" "${LUMORA_STARTUP_RUNS:-9}"
run archive "$bin/bench_archive" 3
run refresh "$bin/bench_refresh" 10 50 100
run http "$bin/bench_http" 30
LUMORA_BENCH_RUNS=${LUMORA_BENCH_RUNS:-100} run jpeg "$root/bench/jpeg/run.sh" "$build"
run longrun "$bin/bench_longrun" 400 50
run wallpaper "$bin/bench_wallpaper" 5

# The refresh again on a busy machine: one busy loop per core at the
# benchmark's own priority, for the refresh and a shorter long run.
for ((i = 0; i < $(nproc); i++)); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
run refresh-loaded "$bin/bench_refresh" 10 50 100
run longrun-loaded "$bin/bench_longrun" 100 20
kill "${busy[@]}" 2>/dev/null
wait "${busy[@]}" 2>/dev/null
busy=()

# pick <name> <sed -E pattern with one group>: the first match, else "-".
pick() {
  local v
  v=$(sed -nE "s/$2/\1/p" "$work/$1" 2>/dev/null | head -1)
  echo "${v:--}"
}
archiveColumn() { awk -v m="$2" -v c="$3" '$1 == m { print $c; exit }' "$work/archive" 2>/dev/null; }

row() { printf '| %-46s | %-24s | %s |\n' "$1" "$2" "$3"; }
echo
echo "Benchmark report ($(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m); medians)"
echo
row "Figure" "Value" "How it was measured"
row "---" "---" "---"
startupColumn() { awk -v p="$1" -v c="$2" '$1 == p { print $c; exit }' "$work/startup" 2>/dev/null; }
row "Start-up to window mapped: ours" "$(startupColumn ours 2) ms" \
  "bench_startup: process start until an X client of its own sees the main window mapped and viewable; first refresh runs after"
row "Start-up: bare Qt window (the floor)" "$(startupColumn floor 2) ms" \
  "bench_startup: lumora-bench-floor (bench/floor: same toolbar, six empty tabs, same font), same observer, interleaved"
row "Start-up: meteo-qt" "$(startupColumn meteo-qt 2) ms" \
  "bench_startup: its first viewable window (tray icon or popup: it shows no main window), same observer; no network"
row "Start-up ratio ours / floor" "$(pick startup '^ratio ours\/floor: start-up ([0-9.]+),.*')x" \
  "medians of the interleaved runs (goal <= 1.25x); what stands between them: the phases below"
ours=$(startupColumn ours 2)
meteo=$(startupColumn meteo-qt 2)
row "Window up, ours / meteo-qt's first window" \
  "$(awk -v a="$ours" -v b="$meteo" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2fx", a / b; else print "-" }')" \
  "bench_startup: the two medians above, same observer, interleaved (goal <= 0.5x)"
row "Memory at rest (PSS): ours" "$(startupColumn ours 6) MiB" \
  "bench_startup: PSS of the process and its children 10 s after the first refresh wrote its maps (wallpaper off)"
row "Memory at rest (PSS): floor" "$(startupColumn floor 6) MiB" \
  "bench_startup: the same measure, 10 s after its window appeared"
row "Memory at rest (PSS): meteo-qt" "$(startupColumn meteo-qt 6) MiB" \
  "bench_startup: the same measure, 10 s after its first window (no weather fetched)"
row "Memory ratio ours / floor" "$(pick startup '^ratio ours\/floor: .*memory ([0-9.]+).*')x" \
  "medians of the interleaved runs (goal <= 1.25x); what stands between them: the mappings below"
row "Memory, archive tab opened (PSS)" "$(pick startup '^ours with the archive tab opened: PSS ([0-9.]+ MiB).*')" \
  "bench_startup: first run, 5 s after the archive tab opened: program and browser helpers"
row "Memory, archive closed / opened (PSS)" \
  "$(archiveColumn archive closed 5) / $(archiveColumn archive opened 5) MiB" \
  "bench_archive: proportional set size of the process and its children, 3 runs"
row "Memory, archive left / released (PSS)" \
  "$(archiveColumn archive left 5) / $(archiveColumn archive released 5) MiB" \
  "bench_archive: 3 s after the map tab was shown again; then after the browser's view, page and renderer were released (the engine stays loaded)"
row "Archive tab open and page load" "$(archiveColumn archive opened 3) ms" \
  "bench_archive: from the tab opened until the demo site's page loaded"
row "Refresh beyond the network floor" "$(pick refresh '^ *beyond the floor: *([0-9.]+) ms.*') ms" \
  "bench_refresh: one refresh with 50 ms before each of the 9 answers, less 9 x 50 ms, 10 runs, wallpaper off"
row "Refresh: bare transfers / decoding" \
  "$(pick refresh '^ *the nine transfers alone: *([0-9.]+) ms.*') / $(pick refresh '^ *of which JPEG decoding \(3 maps\): *([0-9.]+) ms.*') ms" \
  "bench_refresh: the same nine answers fetched by the bare client, beyond the floor; the three maps decoded alone (goal: the refresh beyond the floor at most their sum)"
refreshGoal() {
  local over bare decode
  over=$(pick "$1" '^ *beyond the floor: *([0-9.]+) ms.*')
  bare=$(pick "$1" '^ *the nine transfers alone: *([0-9.]+) ms.*')
  decode=$(pick "$1" '^ *of which JPEG decoding \(3 maps\): *([0-9.]+) ms.*')
  awk -v o="$over" -v b="$bare" -v d="$decode" 'BEGIN {
    if (o == "-" || b == "-" || d == "-") { print "-"; exit }
    printf "%s ms vs %.1f ms: %s", o, b + d, (o <= b + d ? "met" : "not met") }'
}
row "Refresh: the shown map stretched" "$(pick refresh '^ *the shown map stretched to its tab: *([0-9.]+ ms).*')" \
  "bench_refresh: the window's work beyond decoding: the heat map (RGB32) stretched smoothly to its tab's size, timed alone"
row "Refresh goal, idle machine" "$(refreshGoal refresh)" \
  "bench_refresh: beyond the floor against the bare transfers plus decoding, both measured in that run"
row "Refresh beyond the floor, machine busy" "$(pick refresh-loaded '^ *beyond the floor: *([0-9.]+) ms.*') ms" \
  "bench_refresh as above while one busy loop per core runs at the same priority"
row "Refresh: bare transfers / decoding, busy" \
  "$(pick refresh-loaded '^ *the nine transfers alone: *([0-9.]+) ms.*') / $(pick refresh-loaded '^ *of which JPEG decoding \(3 maps\): *([0-9.]+) ms.*') ms" \
  "bench_refresh: the bare client and decoding in the same busy run"
row "Refresh goal, machine busy" "$(refreshGoal refresh-loaded)" \
  "bench_refresh: beyond the floor against the bare transfers plus decoding, both measured in the busy run"
row "Refresh CPU time" "$(pick refresh '^ *CPU time of the refresh: *([0-9.]+) ms.*') ms" \
  "bench_refresh: the program thread's CPU time for that refresh (transfers, decoding, drawing)"
row "Longest event-loop stall, slow refresh" \
  "$(pick refresh '^ *longest event-loop gap: *([0-9.]+) ms.*') ms ($(pick refresh '.*our thread ran ([0-9.]+) ms of it.*') ms ours)" \
  "bench_refresh: 1 ms timer's longest gap while every answer trickles in 10 pieces, wallpaper on; CPU time of our thread in it"
row "Longest stall, wallpaper change, tool hangs" \
  "$(pick wallpaper '^ *longest stall from the tools, hanging: *([0-9.]+) ms.*') ms ($(pick wallpaper '^ *longest stall from the tools, hanging:.*our thread ran ([0-9.]+) ms of it.*') ms ours)" \
  "bench_wallpaper: 1 ms timer's longest gap in the second after ApplyWallpaper, GNOME's gsettings hanging; CPU time of our thread in it; 5 runs"
row "ApplyWallpaper on the window (tmp.bmp)" "$(pick wallpaper '^ *ApplyWallpaper itself \(tmp.bmp written\): *([0-9.]+ ms).*')" \
  "bench_wallpaper: the step's own time on the window's thread: the map decoded and written as tmp.bmp"
row "End of the program, desktop tool hanging" "$(pick wallpaper '^ *end of the program, tool hanging: *([0-9.]+ ms).*')" \
  "bench_wallpaper: the wallpaper worker stopping and trying to give the user's wallpaper back (budget 3 s)"
for step in "decoding the maps" "scaling the maps to the tabs" "tray pictures" "wallpaper bitmap" \
  "handing tmp.bmp to the desktop" "other"; do
  row "  longest stretch: $step" \
    "$(pick refresh "^ *${step}[^0-9]* ([0-9.]+) ms.*") ms (CPU $(pick refresh "^ *${step}[^0-9]* [0-9.]+ ms +\(CPU ([0-9.]+) ms.*"))" \
    "bench_refresh: the longest part of one gap spent in this step (goal <= 16 ms); our thread's CPU time in it"
done
row "JPEG to BMP, one conversion, ours / djpeg" \
  "$(pick jpeg '.*one conversion in a fresh process: wall ([0-9.]+).*')x wall" \
  "bench/jpeg/run.sh: each a fresh process converting once, less its own start (djpeg -version, --start-only)"
row "JPEG to BMP, whole processes ours / djpeg" "$(pick jpeg '.*whole processes: *wall ([0-9.]+).*')x wall" \
  "bench/jpeg/run.sh: lumora-jpeg2bmp vs djpeg -bmp, each a process, same 840 x 612 map"
row "JPEG warm steady state ours / djpeg" "$(pick jpeg '.*not like with like.: wall ([0-9.]+).*')x wall" \
  "bench/jpeg/run.sh: our conversions 2-20 in one process vs djpeg's single one: not the same work"
row "HTTP, one refresh's 9 requests, ours" "$(pick http '.*lumora HttpClient +median +([0-9.]+ ms).*')" \
  "bench_http: our client in-process against the demo site, 30 runs"
for proxy in squid tinyproxy; do
  row "HTTP, the same through $proxy" \
    "$(pick http ".*lumora HttpClient via $proxy +median +([0-9.]+ ms).*") ($(pick http ".*via $proxy: ([-+][0-9.]+ ms) beside.*"))" \
    "bench_http: our client through Debian's $proxy on loopback (own config, no cache), 30 runs; in brackets beside the direct line"
done
row "HTTP, the same with curl" "$(pick http '.*curl \(one process per run\) +median +([0-9.]+ ms).*')" \
  "bench_http: one curl process fetching the same 9 URLs"
row "HTTP ratio ours / curl" \
  "$(pick http '.*ratio ours\/curl \(medians\): ([0-9.]+);.*') ($(pick http '.*curl.s transfers only: ([0-9.]+).*') vs transfers)" \
  "bench_http: medians; in brackets against curl's own transfer times, its process start left out"
row "Long run: refreshes completed" "$(pick longrun 'longrun: ([0-9]+\/[0-9]+) refreshes.*')" \
  "bench_longrun: scheduled refreshes via the clock seam against the demo site (--slot 1)"
row "Long run: one refresh" "$(printf '%.1f' "$(pick longrun '.*ms \(([0-9.]+) ms each\).*')" 2>/dev/null) ms" \
  "bench_longrun: wall time of the whole run / refreshes (loopback, no delay, wallpaper off)"
row "Long run, machine busy: one refresh" "$(printf '%.1f' "$(pick longrun-loaded '.*ms \(([0-9.]+) ms each\).*')" 2>/dev/null) ms" \
  "bench_longrun 100 20 while one busy loop per core runs: wall time of the whole run / refreshes"
row "Long run: VmRSS growth after warm-up" "$(pick longrun '.*growth (-?[0-9]+ KiB).*')" \
  "bench_longrun: VmRSS after 50 refreshes and after 400"
row "Long run: heap in use after warm-up -> end" "$(pick longrun '.*heap in use ([0-9]+ -> [0-9]+ KiB).*')" \
  "bench_longrun: malloc's bytes in use (mallinfo2) after 50 refreshes and after 400"

echo
echo "Start-up by phase, ours beside the floor (median ms from the process start, from their own reports):"
sed -n '/start-up phases/,/^[^ ]/{/^  /p}' "$work/startup" 2>/dev/null
echo
echo "Memory at rest by mapping, ours beside the floor (PSS MiB, medians; largest differences first):"
sed -n '/memory at rest by mapping/,/^[^ ]/{/^  /p}' "$work/startup" 2>/dev/null
