#!/usr/bin/env bash
# Builds the program, its archive browser plugin and the demo weather site
# (not the tests: scripts/test.sh builds those), starts the demo site on a
# free port and the program against it. Closing the program stops the demo
# site too.
#
# Without a display (no DISPLAY, no WAYLAND_DISPLAY) it starts a virtual one
# with a window manager and a tray host, answers the greeting box of a first
# start as a person would, and once the first refresh is done saves
# screenshots of the screen and of every tab into screenshots/ (or the folder
# LUMORA_SCREENSHOTS names). Ctrl+C stops everything it started.
#
# Arguments are passed to the program (e.g. scripts/run.sh /m).
# LUMORA_BUILD_DIR: the build folder (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD_DIR:-"$root/build"}
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$build" lumora lumora_archive_browser lumora_archive_helper lumora-demo-site
bin="$build/bin"

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if declare -F lumora_stop_display >/dev/null; then lumora_stop_display; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Outside a desktop session there is no runtime folder; Qt would warn and
# fall back to a shared one. The program keeps its instance lock there.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# The demo site tells on its first line which port it took; its request log
# shows when the program has fetched the maps.
requests="$work/requests.log"
coproc DEMO { exec "$bin/lumora-demo-site" --port 0 --log "$requests"; }
pids+=("$DEMO_PID")
read -r -u "${DEMO[0]}" line
port=${line##*:}
echo "Demo weather site: http://127.0.0.1:$port"
export LUMORA_BASE_URL="http://127.0.0.1:$port"
export LUMORA_SERVER_ADDRESS="127.0.0.1:$port"
export LUMORA_REFERER="http://127.0.0.1:$port/"
# The embedded browser (the archive tab) refuses to start as root with its
# sandbox on; a demo machine often runs everything as root.
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# The web engine reports its set-up (and the sandbox switched off above) on
# the error output as it starts: news for its developers, not for the user.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:+$QT_LOGGING_RULES;}qt.webenginecontext.info=false;default.info=false"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$bin/lumora" "$@" || true
  exit 0
fi

source "$root/scripts/virtual-display.sh"
source "$root/scripts/program-windows.sh"
lumora_start_display
title=$(lumora_title "$bin/lumora")
# A virtual display has no graphics card: the archive's browser draws in
# software instead of reporting a failed GPU context.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:+$QTWEBENGINE_CHROMIUM_FLAGS }--disable-gpu"
shots=${LUMORA_SCREENSHOTS:-"$root/screenshots"}
mkdir -p "$shots"
rm -f "$shots"/screen.png "$shots"/tab[1-6].png
"$bin/lumora" "$@" &
program=$!
pids+=("$program")

maps_fetched() {
  [[ $(grep -c "^GET /kep.php?kep=" "$requests" 2>/dev/null) -ge 3 ]]
}

# A first start greets the user with a box before the window shows; the
# start-up goes on once it is answered. Wait for the first refresh, answering
# every box on the way.
window=""
for _ in $(seq 600); do
  kill -0 "$program" 2>/dev/null || { echo "run.sh: the program ended" >&2; exit 1; }
  for w in $(lumora_windows "$program" "$title" box); do
    echo "Answered the program's box: $(xdotool getwindowname "$w" 2>/dev/null)"
    xdotool windowactivate --sync "$w" key --clearmodifiers Return 2>/dev/null || true
  done
  window=$(lumora_windows "$program" "$title" main | tail -n 1)
  [[ -n "$window" ]] && maps_fetched && break
  sleep 0.1
done
if [[ -z "$window" ]] || ! maps_fetched; then
  echo "run.sh: the program's window or its first refresh did not come within a minute" >&2
  exit 1
fi
# Decoding and drawing the maps takes a moment.
sleep 1
timeout 20 import -window root "$shots/screen.png" || echo "run.sh: no screenshot of the screen" >&2
# Each tab in turn (Ctrl+Tab moves to the next). The main window is looked up
# again before each step: the archive's browser gives it a new X window.
main_window() {
  window=$(lumora_windows "$program" "$title" main | tail -n 1)
  [[ -n "$window" ]]
}
for tab in 1 2 3 4 5 6; do
  if ((tab > 1)); then
    main_window && xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+Tab 2>/dev/null || true
  fi
  # The archive's browser needs longer for its first page than a tab to draw.
  if ((tab == 4)); then sleep 4; else sleep 0.7; fi
  if main_window; then
    timeout 20 import -window "$window" "$shots/tab$tab.png" || echo "run.sh: no screenshot of tab $tab" >&2
  else
    echo "run.sh: no window for tab $tab" >&2
  fi
done
echo "Screenshots of the screen and of every tab: $shots"
echo "The program runs on the virtual display $DISPLAY; Ctrl+C stops it."
wait "$program" || true
