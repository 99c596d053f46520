#!/usr/bin/env bash
# The soak run: the real program against the demo site for a simulated week
# of scheduled refreshes at the shortest interval (5 minutes: 2016 in a week),
# its clock sped up by libfaketime (timers, time-outs and the schedule alike),
# the wallpaper set at every refresh (the bare X11 desktop of the virtual
# display) and the tray menu opened and closed every 50 refreshes. At refresh
# 10 and at the end it prints the program's resident and proportional memory,
# open descriptors, threads, child processes and the files in its folders;
# the goals: memory within 2 MiB of refresh 10's, nothing else grown.
#
#   bench/soak/run.sh [REFRESHES, default 2016] [SPEED, default 300]
#
# Builds the program and the demo site into build/ when missing; starts a
# virtual display when there is none. Ends with 1 when a goal is missed or
# the refreshes stop coming.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
refreshes=${1:-2016}
speed=${2:-300}
build=${LUMORA_BUILD:-$root/build}
libfaketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1 || true)
[[ -n "$libfaketime" ]] || { echo "soak: libfaketime is missing (scripts/deps.sh installs it)" >&2; exit 1; }
if [[ ! -x "$build/bin/lumora" || ! -x "$build/bin/lumora-demo-site" ]]; then
  "$root/scripts/build.sh" "$build" lumora lumora-demo-site
fi
if [[ -z "${DISPLAY:-}" ]]; then
  # shellcheck source=/dev/null
  source "$root/scripts/virtual-display.sh"
  lumora_start_display
fi

work=$(mktemp -d /tmp/lumora-soak.XXXXXX)
site_pid=""
program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [[ -n "$site_pid" ]] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The program in a folder of its own (its maps and tmp.bmp go beside it),
# with the city list and the default settings.
mkdir -p "$work/app" "$work/config" "$work/cache" "$work/data" "$work/runtime" "$work/state"
chmod 700 "$work/runtime"
cp "$build/bin/lumora" "$build/bin/varosok.ini" "$build/bin/Lumora.reg" "$work/app/"
# The settings: the schedule every 5 minutes, the heat map as wallpaper.
sed -e 's/"AutoUpdateInterval"=dword:[0-9a-f]*/"AutoUpdateInterval"=dword:00000001/' \
    -e 's/"Wallpaper"=dword:[0-9a-f]*/"Wallpaper"=dword:00000001/' \
    -e 's/"FirstRun"=dword:[0-9a-f]*/"FirstRun"=dword:00000000/' \
    "$build/bin/Lumora.reg" >"$work/Lumora.reg"
grep -q '"AutoUpdateInterval"=dword:00000001' "$work/Lumora.reg" \
  || { echo "soak: could not set the interval in the settings" >&2; exit 1; }

"$build/bin/lumora-demo-site" --port 0 --slot 1 --log "$work/requests.log" \
  >"$work/site.out" 2>&1 &
site_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/site.out" && break; sleep 0.1; done
address=$(sed -n 's/.*listening on \([0-9.]*:[0-9]*\).*/\1/p' "$work/site.out" | head -1)
[[ -n "$address" ]] || { echo "soak: the demo site did not start" >&2; exit 1; }

env LUMORA_BASE_URL="http://localhost:${address#*:}" LUMORA_SERVER_ADDRESS="$address" \
    LUMORA_STORE="$work/Lumora.reg" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
    XDG_CURRENT_DESKTOP= DESKTOP_SESSION= \
    LD_PRELOAD="$libfaketime" FAKETIME="+0 x$speed" \
    "$work/app/lumora" /m >"$work/program.out" 2>&1 &
program_pid=$!

count() { grep -c '^GET /atlag.php' "$work/requests.log" 2>/dev/null || true; }
kib() { awk -v k="$2" '$1 == k":" { print $2 }' "$1"; }
tree_pids() { # the program and every process below it
  local p=$1 c
  echo "$p"
  for c in $(pgrep -P "$p" || true); do tree_pids "$c"; done
}
figures() { # rss pss uss fds threads children files
  local rss pss=0 uss=0 p
  rss=$(kib "/proc/$program_pid/status" VmRSS)
  for p in $(tree_pids "$program_pid"); do
    pss=$((pss + $(kib "/proc/$p/smaps_rollup" Pss 2>/dev/null || echo 0)))
    uss=$((uss + $(kib "/proc/$p/smaps_rollup" Private_Clean 2>/dev/null || echo 0)))
    uss=$((uss + $(kib "/proc/$p/smaps_rollup" Private_Dirty 2>/dev/null || echo 0)))
  done
  # Threads that stay: the fewest of five looks 0.4 s apart (a pool's worker
  # and the X11 wallpaper's come for a moment at each refresh).
  local threads=999 t i
  for i in 1 2 3 4 5; do
    t=$(kib "/proc/$program_pid/status" Threads)
    ((t < threads)) && threads=$t
    sleep 0.4
  done
  echo "$rss $pss $uss $(ls "/proc/$program_pid/fd" | wc -l) $threads" \
       "$(($(tree_pids "$program_pid" | wc -l) - 1))" \
       "$(find "$work/app" "$work/config" "$work/cache" "$work/data" "$work/runtime" "$work/state" -type f | wc -l)"
}
# The tray menu, opened on the condition icon (a small window of the
# program's in the tray host) and closed again.
open_tray_menu() {
  local w geometry
  for w in $(xdotool search --pid "$program_pid" 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    read -r width height <<<"${geometry:-0 0}"
    if ((width > 0 && width <= 64 && height > 0 && height <= 64)); then
      xdotool mousemove --window "$w" 4 4 click 3 2>/dev/null || true
      sleep 0.5
      xdotool key Escape 2>/dev/null || true
      return 0
    fi
  done
  return 1
}

started=$(date +%s)
last=0
last_change=$started
menus=0
at10=""
while :; do
  kill -0 "$program_pid" 2>/dev/null || { echo "soak: the program ended" >&2; exit 1; }
  n=$(count)
  if ((n != last)); then last=$n; last_change=$(date +%s); fi
  if [[ -z "$at10" && $n -ge 10 ]]; then
    sleep 0.2
    at10=$(figures)
  fi
  if ((n >= 10 && n / 50 > menus)); then
    menus=$((n / 50))
    open_tray_menu || echo "soak: no tray icon found at refresh $n" >&2
  fi
  ((n >= refreshes)) && break
  if (($(date +%s) - last_change > 60)); then
    echo "soak: no refresh for 60 s at refresh $n" >&2
    exit 1
  fi
  sleep 0.2
done
sleep 0.5
end=$(figures)
elapsed=$(($(date +%s) - started))
read -r r10 p10 u10 f10 t10 c10 n10 <<<"$at10"
read -r re pe ue fe te ce ne <<<"$end"
maps=$(grep -c '^GET /kep.php' "$work/requests.log" || true)
echo "soak: $n refreshes ($maps maps) in $elapsed s at ${speed}x: a simulated $((n * 5 / 60)) h"
printf '  %-26s %12s %12s %s\n' figure "refresh 10" "refresh $n" verdict
verdict() { # name at10 end allowed-growth unit
  local growth=$(($3 - $2)) ok=met
  ((growth > $4)) && ok="NOT met (+$growth $5)" && failed=1
  printf '  %-26s %12s %12s %s\n' "$1" "$2 $5" "$3 $5" "$ok"
}
failed=0
verdict "resident memory (RSS)" "$r10" "$re" 2048 KiB
verdict "proportional memory (PSS)" "$p10" "$pe" 2048 KiB
# PSS shares the libraries' pages among every process mapping them, so it
# moves with whatever else runs; the private pages (USS) are the program's own.
verdict "private memory (USS)" "$u10" "$ue" 2048 KiB
verdict "open descriptors" "$f10" "$fe" 0 ""
verdict "threads" "$t10" "$te" 0 ""
verdict "child processes" "$c10" "$ce" 0 ""
verdict "files in its folders" "$n10" "$ne" 0 ""
echo "  tray menu opened $menus times; wallpaper set at every refresh"
exit "$failed"
