#!/usr/bin/env bash
# The soak run: the real program against the demo site for a simulated week
# of scheduled refreshes at the shortest interval (5 minutes: 2016 in a week),
# its clock sped up by libfaketime (timers, time-outs and the schedule alike),
# the wallpaper set at every refresh (the bare X11 desktop of the virtual
# display), the tray menu opened (and seen on the screen) and closed every
# 50 refreshes, and the archive tab visited once: the window brought from
# the tray, the tab chosen with the keyboard, the web engine's processes for
# it seen, a map tab chosen again (the program releases the archive's
# browser a minute after the tab is left); the window stays shown. Later
# visits, every N refreshes, are asked for with LUMORA_SOAK_ARCHIVE_EVERY=N:
# in the runs made so far the refreshes stopped after the second visit (the
# X11 wallpaper's thread waiting in XPutImage on the X server), so they are
# not made by default.
#
# The visit and a first opening of the tray menu come before the baseline,
# so their one-time costs (the web engine, once loaded, stays in the
# process) are inside it. The baseline is taken at refresh 10, or at the
# first refresh after the visit when that one ends later. At the baseline
# and at the end it prints the program's resident and proportional memory,
# open descriptors, threads, child processes and the files in its folders;
# the goals: memory within 2 MiB of the baseline's, nothing else grown.
# Then the growth of resident memory shared out among the kinds of mappings
# of /proc/PID/smaps (the malloc heap, the threads' arenas and stacks,
# anonymous, shared and file mappings), malloc's own account (with gdb) and
# the mappings that grew most.
#
#   bench/soak/run.sh [REFRESHES, default 2016] [SPEED, default 300]
#   LUMORA_BUILD=DIR   the build to run (default build/)
#   LUMORA_SOAK_KEEP=DIR  keeps the smaps copies and the logs there
#   LUMORA_SOAK_ARCHIVE_EVERY=N  after the first visit, one every N refreshes
#                        (0: no visit at all; unset: the first only)
#
# Builds the program and the demo site into build/ when missing; starts a
# virtual display when there is none. Ends with 1 when a goal is missed, the
# tray menu or the archive tab did not show, or the refreshes stop coming
# (then, with gdb, with each thread's stack).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
refreshes=${1:-2016}
speed=${2:-300}
build=${LUMORA_BUILD:-$root/build}
menu_every=50
# The archive: a first visit before the baseline (0: none), then one every
# LUMORA_SOAK_ARCHIVE_EVERY refreshes when set (see visit_archive).
archive_every=${LUMORA_SOAK_ARCHIVE_EVERY:-first}
[[ "$archive_every" == first ]] && archive_every=-1
libfaketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1 || true)
[[ -n "$libfaketime" ]] || { echo "soak: libfaketime is missing (scripts/deps.sh installs it)" >&2; exit 1; }
plugin=$build/lib/lumora/lumora-archive-browser.so
[[ -f "$plugin" ]] || plugin=$(find "$build" -name lumora-archive-browser.so -print -quit 2>/dev/null || true)
if [[ ! -x "$build/bin/lumora" || ! -x "$build/bin/lumora-demo-site" || ! -f "$plugin" ]]; then
  "$root/scripts/build.sh" "$build" lumora lumora-demo-site
  plugin=$(find "$build" -name lumora-archive-browser.so -print -quit)
fi
# shellcheck source=/dev/null
source "$root/scripts/program-windows.sh"
title=$(lumora_title "$build/bin/lumora")
own_display=""
if [[ -z "${DISPLAY:-}" ]]; then
  # shellcheck source=/dev/null
  source "$root/scripts/virtual-display.sh"
  lumora_start_display
  own_display=1
fi

work=$(mktemp -d /tmp/lumora-soak.XXXXXX)
site_pid=""
program_pid=""
cleanup() {
  # Each step whatever the one before did (a killed program's wait fails).
  set +e
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [[ -n "$site_pid" ]] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null
  if [[ -n "${LUMORA_SOAK_KEEP:-}" ]]; then
    mkdir -p "$LUMORA_SOAK_KEEP" && cp "$work"/smaps.* "$work"/*.log "$work"/*.out "$LUMORA_SOAK_KEEP/" 2>/dev/null
  fi
  rm -rf "$work"
  [[ -n "$own_display" ]] && lumora_stop_display
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The program in a folder of its own (its maps and tmp.bmp go beside it, and
# the archive's browser plugin, found beside the program first), with the
# city list and the default settings.
mkdir -p "$work/app" "$work/config" "$work/cache" "$work/data" "$work/runtime" "$work/state"
chmod 700 "$work/runtime"
cp "$build/bin/lumora" "$build/bin/varosok.ini" "$build/bin/Lumora.reg" "$plugin" "$work/app/"
# On X11 the archive's page is shown by the browser helper, looked for in
# the library folder relative to the program (builds before it have none).
helper=$(dirname "$plugin")/lumora-archive-browser
if [[ -x "$helper" ]]; then
  helper_dir=$work/app/$(realpath --relative-to="$build/bin" "$(dirname "$plugin")")
  mkdir -p "$helper_dir" && cp "$helper" "$helper_dir/"
fi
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

# The web engine's own processes keep the real clock (FAKETIME_SKIP_CMDS):
# its renderer and GPU process time their work with it, and sped up 300
# times they see every task late. The program itself, the browser's side of
# the engine in it too, runs on the fast clock. The engine's sandbox does
# not start as root.
sandbox=()
(($(id -u) == 0)) && sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
env LUMORA_BASE_URL="http://localhost:${address#*:}" LUMORA_SERVER_ADDRESS="$address" \
    LUMORA_STORE="$work/Lumora.reg" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
    XDG_CURRENT_DESKTOP= DESKTOP_SESSION= "${sandbox[@]}" \
    LD_PRELOAD="$libfaketime" FAKETIME="+0 x$speed" FAKETIME_SKIP_CMDS=QtWebEngineProcess \
    "$work/app/lumora" /m >"$work/program.out" 2>&1 &
program_pid=$!

count() { grep -c '^GET /atlag.php' "$work/requests.log" 2>/dev/null || true; }
archive_pages() { grep -c '^GET /archive.php' "$work/requests.log" 2>/dev/null || true; }
kib() { awk -v k="$2" '$1 == k":" { print $2 }' "$1"; }
tree_pids() { # the program and every process below it
  local p=$1 c
  echo "$p"
  for c in $(pgrep -P "$p" || true); do tree_pids "$c"; done
}
children() { echo $(($(tree_pids "$program_pid" | wc -l) - 1)); }
# The child processes once they hold still: the same count at four looks
# 0.5 s apart (the engine's renderer ends a moment after the browser is
# released), at most 30 s.
steady_children() {
  local a b same=0 i
  a=$(children)
  for i in $(seq 60); do
    sleep 0.5
    b=$(children)
    if ((a == b)); then ((++same >= 3)) && break; else same=0; a=$b; fi
  done
  echo "$a"
}
figures() { # SMAPS-COPY -> rss pss uss fds threads children files
  local p kids rss pss uss best=999999999 threads=999 fds=999 t i
  # Asked for only when the archive tab is not open (the visits are made
  # from this script, one at a time): the engine's processes that stay.
  kids=$(steady_children)
  # A refresh comes every second of real time, and one in progress holds
  # its maps and the wallpaper's bitmap for a moment (some MiB) and a
  # thread or two (the X11 wallpaper's, a pool's worker) and a transfer's
  # socket: of five looks 0.4 s apart, the memory of the one with the least
  # resident memory (its smaps kept), the fewest threads and descriptors.
  for i in 1 2 3 4 5; do
    rss=$(kib "/proc/$program_pid/status" VmRSS)
    if ((rss < best)); then
      best=$rss
      cp "/proc/$program_pid/smaps" "$1"
      # The program's from that copy (a refresh may start a moment later),
      # its children's as they are.
      read -r best pss uss < <(awk '$1 == "Rss:" { r += $2 } $1 == "Pss:" { p += $2 }
        $1 == "Private_Clean:" || $1 == "Private_Dirty:" { u += $2 } END { print r, p, u }' "$1")
      for p in $(tree_pids "$program_pid" | tail -n +2); do
        pss=$((pss + $(kib "/proc/$p/smaps_rollup" Pss 2>/dev/null || echo 0)))
        uss=$((uss + $(kib "/proc/$p/smaps_rollup" Private_Clean 2>/dev/null || echo 0)))
        uss=$((uss + $(kib "/proc/$p/smaps_rollup" Private_Dirty 2>/dev/null || echo 0)))
      done
    fi
    t=$(kib "/proc/$program_pid/status" Threads)
    ((t < threads)) && threads=$t
    t=$(ls "/proc/$program_pid/fd" | wc -l)
    ((t < fds)) && fds=$t
    sleep 0.4
  done
  echo "$best $pss $uss $fds $threads $kids" \
       "$(find "$work/app" "$work/config" "$work/cache" "$work/data" "$work/runtime" "$work/state" -type f | wc -l)"
}
# malloc's own account (glibc's malloc_stats, called in the program by gdb
# for a moment): "arenas system-KiB in-use-KiB mmapped-KiB", or nothing
# without gdb. The freed memory malloc keeps is system minus in use.
malloc_figures() {
  command -v gdb >/dev/null || return 0
  local from
  from=$(($(stat -c %s "$work/program.out") + 1))
  gdb -p "$program_pid" -batch -nx -ex 'call (void) malloc_stats()' >/dev/null 2>&1 || return 0
  tail -c +"$from" "$work/program.out" | awk '
    /^Arena [0-9]+:/ { arenas++ }
    /^Total/ { total = 1 }
    total && /system bytes/ { taken = $NF }
    total && /in use bytes/ { inuse = $NF }
    /^max mmap bytes/ { mmapped = $NF }
    END { if (arenas) printf "%d %d %d %d\n", arenas, taken / 1024, inuse / 1024, mmapped / 1024 }'
}
shown() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | wc -l; }
wait_until() { # tenths of a second, command...
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The condition icon: a small window of the program's in the tray host.
tray_icon() {
  local w width height
  for w in $(xdotool search --pid "$program_pid" 2>/dev/null); do
    read -r width height < <(xdotool getwindowgeometry "$w" 2>/dev/null \
      | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    if ((${width:-0} > 0 && width <= 64 && height > 0 && height <= 64)); then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# The tray menu: a right click on the condition icon; the menu counts as
# opened when a new window of the program's (the popup) is viewable, then
# Escape closes it and the count of shown windows is back.
menus_shown=0
menus_missed=0
open_tray_menu() {
  local icon before
  icon=$(tray_icon) || { echo "soak: no tray icon found at refresh $1" >&2; ((++menus_missed)); return; }
  # shellcheck disable=SC2034 # read in the conditions that wait_until evaluates
  before=$(shown)
  xdotool mousemove --window "$icon" 4 4 click 3 2>/dev/null || true
  if wait_until 50 eval '(($(shown) > before))'; then
    ((++menus_shown))
  else
    echo "soak: the tray menu did not show at refresh $1" >&2
    ((++menus_missed))
  fi
  xdotool key Escape 2>/dev/null || true
  wait_until 50 eval '(($(shown) <= before))' \
    || echo "soak: the tray menu did not close at refresh $1" >&2
}
main_window() {
  lumora_windows "$program_pid" "$title" main | tail -n 1
}
# A message box of the program's (the map file it could not open: a map
# whose transfer timed out, the machine busy for the clock's 300 times):
# closed as its OK does, and counted. It would hold every later refresh.
boxes=0
close_boxes() {
  local w
  for w in $(lumora_windows "$program_pid" "$title" box); do
    wmctrl -i -c "$w" 2>/dev/null && ((++boxes))
  done
}
# A visit of the archive tab: a left click on the icon brings the window
# from the tray (the first time; the window manager's minimise does not
# send it back here, so from then on it stays shown and is activated);
# Ctrl+PgDn moves one tab on (three from the first map, then one from the
# third map, where each visit leaves it). The tab shown makes its browser,
# and the web engine starts a process for its page: the visit counts when
# a process more than before appears below the program (or the site sees
# the archive page asked for) within 15 s. Ctrl+PgUp goes back to the third
# map; a minute later on the program's clock (0.2 s here) it releases the
# browser, and its page's process ends.
visits=0
visits_missed=0
tabs_on=3
visit_archive() {
  local icon window before_pages before_kids i
  # shellcheck disable=SC2034 # read in the condition that wait_until evaluates
  before_pages=$(archive_pages)
  # shellcheck disable=SC2034
  before_kids=$(steady_children)
  window=$(main_window)
  if [[ -z "$window" ]]; then
    icon=$(tray_icon) || { echo "soak: no tray icon for the archive visit at refresh $1" >&2; ((++visits_missed)); return; }
    xdotool mousemove --window "$icon" 4 4 click 1 2>/dev/null || true
    wait_until 100 eval '[[ -n "$(main_window)" ]]' \
      || { echo "soak: the window did not come from the tray at refresh $1" >&2; ((++visits_missed)); return; }
    window=$(main_window)
  fi
  close_boxes
  keys=()
  for ((i = 0; i < tabs_on; i++)); do keys+=(ctrl+Next); done
  xdotool windowactivate --sync "$window" key --delay 150 "${keys[@]}" 2>/dev/null || true
  if wait_until 150 eval 'close_boxes; (($(children) > before_kids || $(archive_pages) > before_pages))'; then
    ((++visits))
    tabs_on=1
    sleep 1 # the page drawn
  else
    echo "soak: the archive tab showed no new process of the web engine at refresh $1" >&2
    ((++visits_missed))
  fi
  xdotool windowactivate --sync "$window" key ctrl+Prior 2>/dev/null || true
}

started=$(date +%s)
last=0
last_change=$started
menus=0
at10=""
n10=0
while :; do
  kill -0 "$program_pid" 2>/dev/null || { echo "soak: the program ended" >&2; exit 1; }
  close_boxes
  n=$(count)
  if ((n != last)); then last=$n; last_change=$(date +%s); fi
  # The first visit once the three maps are there: the web engine's start
  # holds the program's thread for a second or two, minutes on its clock,
  # so a map being fetched then times out and keeps its previous picture,
  # and the wallpaper could not be set without one.
  if ((archive_every != 0 && visits + visits_missed == 0)) \
     && (($(find "$work/app" -name 'mo_*.jpg' | wc -l) >= 3)); then
    visit_archive "$n"
    n=$(count)
  fi
  if [[ -z "$at10" && $n -ge 10 ]]; then
    # The tray menu's first showing (its window, its shared memory with the
    # X server, the keyboard's tables) inside the baseline too.
    open_tray_menu "$n"
    sleep 0.2
    n10=$(count)
    at10=$(figures "$work/smaps.10")
    malloc10=$(malloc_figures)
    visited=$((archive_every > 0 ? n10 / archive_every : 0))
  fi
  if ((n >= 10 && n / menu_every > menus)); then
    menus=$((n / menu_every))
    open_tray_menu "$n"
  fi
  if ((archive_every > 0 && n >= 10 && n / archive_every > visited)); then
    visited=$((n / archive_every))
    visit_archive "$n"
  fi
  ((n >= refreshes)) && break
  if (($(date +%s) - last_change > 60)); then
    echo "soak: no refresh for 60 s at refresh $n" >&2
    # Where the program waits (with gdb): each thread's stack.
    command -v gdb >/dev/null \
      && gdb -p "$program_pid" -batch -nx -ex 'thread apply all bt 30' 2>/dev/null | grep '^#\|^Thread' >&2
    exit 1
  fi
  sleep 0.2
done
sleep 0.5
end=$(figures "$work/smaps.end")
mallocend=$(malloc_figures)
n=$(count)
elapsed=$(($(date +%s) - started))
read -r r10 p10 u10 f10 t10 c10 m10 <<<"$at10"
read -r re pe ue fe te ce me <<<"$end"
maps=$(grep -c '^GET /kep.php' "$work/requests.log" || true)
echo "soak: $n refreshes ($maps maps) in $elapsed s at ${speed}x: a simulated $((n * 5 / 60)) h"
printf '  %-26s %12s %12s %s\n' figure "refresh $n10" "refresh $n" verdict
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
verdict "files in its folders" "$m10" "$me" 0 ""
echo "  (PSS, USS and child processes count the program and the web engine's processes"
echo "   below it, each time with the archive tab left and its browser released, the"
echo "   children counted once they held still: $(tree_pids "$program_pid" | tail -n +2 \
  | xargs -r -n1 sh -c 'cat /proc/$0/comm 2>/dev/null' | sort | uniq -c | xargs echo))"
echo "  tray menu seen open $menus_shown times ($menus_missed not);" \
     "archive tab visited $visits times ($visits_missed not);" \
     "wallpaper set at every refresh; message boxes closed: $boxes"
((menus_missed == 0 && visits_missed == 0 && (visits > 0 || archive_every == 0))) || failed=1

# PSS and USS of a file mapping move with the other processes that map the
# same file (a library page another program stops using becomes ours
# alone), while its resident pages stay the same.
shared() { awk '$1 == "Shared_Clean:" || $1 == "Shared_Dirty:" { s += $2 } END { print s + 0 }' "$1"; }
echo "  the program's pages shared with other processes: $(shared "$work/smaps.10") KiB ->" \
     "$(shared "$work/smaps.end") KiB (what they gave up shows as PSS and USS of ours)"
# Where the resident memory went: the main process's mappings by kind.
awk -f "$root/bench/soak/smaps-kinds.awk" "$work/smaps.10" >"$work/kinds.10"
awk -f "$root/bench/soak/smaps-kinds.awk" "$work/smaps.end" >"$work/kinds.end"
echo "  resident memory by kind of mapping (KiB; count of mappings):"
awk 'FNR == 1 { file++ }
     { rss[$1, file] += $4; cnt[$1, file]++ }
     END {
       printf "    %-13s %16s %16s %8s\n", "kind", "baseline", "end", "growth"
       n = split("heap arena anon thread-stack stack shm file other", kinds, " ")
       for (i = 1; i <= n; i++) {
         k = kinds[i]
         printf "    %-13s %10d (%3d) %10d (%3d) %+8d\n", k, rss[k, 1], cnt[k, 1], rss[k, 2], cnt[k, 2], rss[k, 2] - rss[k, 1]
         total += rss[k, 2] - rss[k, 1]
       }
       printf "    %-13s %16s %16s %+8d\n", "all", "", "", total
     }' "$work/kinds.10" "$work/kinds.end"
if [[ -n "${malloc10:-}" && -n "$mallocend" ]]; then
  read -r ma1 ms1 mu1 mm1 <<<"$malloc10"
  read -r ma2 ms2 mu2 mm2 <<<"$mallocend"
  echo "  malloc's account (KiB): arenas $ma1 -> $ma2, taken from the system $ms1 -> $ms2," \
       "in use $mu1 -> $mu2, freed but kept $((ms1 - mu1)) -> $((ms2 - mu2)), most mmapped at once $mm1 -> $mm2"
else
  echo "  (malloc's own account needs gdb)"
fi
echo "  the mappings that grew or came most (KiB):"
awk 'FNR == 1 { file++ }
     { key = $1 " " $2 " " $6; if (file == 1) before[key] = $4; else { after[key] = $4; size[key] = $3 } }
     END { for (k in after) if (after[k] - before[k] > 0) printf "    %+8d  %s (%d KiB mapped)\n", after[k] - before[k], k, size[k] }' \
  "$work/kinds.10" "$work/kinds.end" | sort -k1,1nr | head -8
exit "$failed"
