#!/usr/bin/env bash
# Debian's meteo-qt (another Qt weather program for the tray) on the present
# display, for comparison with ours: start-up until its first top-level X
# window is on the screen (its tray icon's window or its first dialog,
# whichever comes first: `xdotool search --onlyvisible` by process or class,
# polled every 10 ms), and its resident memory (VmRSS) after 10 s at rest.
# It runs with a fresh home folder and no way out to its network (a proxy on
# a closed port), so it shows what it shows before any weather arrives; only
# start-up and idle memory count.
#
#   bench/meteoqt/measure.sh [runs]     (default 5; prints two lines)
set -euo pipefail
runs=${1:-5}
command -v meteo-qt >/dev/null || { echo "meteo-qt: not installed (scripts/deps.sh)"; exit 0; }
[[ -n "${DISPLAY:-}" ]] || { echo "meteo-qt: needs a display" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

starts=()
memories=()
for _ in $(seq "$runs"); do
  home=$(mktemp -d)
  start=$(date +%s%N)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
    http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 \
    meteo-qt >/dev/null 2>&1 &
  pid=$!
  shown=""
  for _ in $(seq 3000); do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 ||
      xdotool search --onlyvisible --class meteo >/dev/null 2>&1; then
      shown=$(date +%s%N)
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if [[ -n "$shown" ]]; then
    starts+=($(((shown - start) / 1000000)))
    sleep 10
    memories+=("$(rss_kib "$pid")")
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
done
if ((${#starts[@]} == 0)); then
  echo "meteo-qt: no window appeared"
  exit 0
fi
echo "meteo-qt start-up to its first window: median $(printf '%s\n' "${starts[@]}" | median) ms over ${#starts[@]} runs"
echo "meteo-qt resident memory at rest: median $(printf '%s\n' "${memories[@]}" | median | awk '{ printf "%.1f", $1 / 1024 }') MiB"
