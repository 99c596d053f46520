#!/usr/bin/env bash
# Builds Lumora, starts the demo weather site on a free port and the program
# against it. Closing the program stops the demo site too.
#
# Without a display (no DISPLAY, no WAYLAND_DISPLAY) it starts a virtual one
# with a window manager and a tray host, and once the first refresh is done it
# saves screenshots of the screen and of every tab into a folder it names.
# Ctrl+C stops everything it started.
#
# Arguments are passed to the program (e.g. scripts/run.sh /m).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
bin="$root/build/bin"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if declare -F lumora_stop_display >/dev/null; then lumora_stop_display; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The demo site tells on its first line which port it took.
coproc DEMO { exec "$bin/lumora-demo-site" --port 0; }
pids+=("$DEMO_PID")
read -r -u "${DEMO[0]}" line
port=${line##*:}
echo "Demo weather site: http://localhost:$port"
export LUMORA_BASE_URL="http://localhost:$port"
export LUMORA_SERVER_ADDRESS="127.0.0.1:$port"
export LUMORA_REFERER="http://localhost:$port/"
# The embedded browser (the archive tab) refuses to start as root with its
# sandbox on; a demo machine often runs everything as root.
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  source "$root/scripts/virtual-display.sh"
  lumora_start_display
  shots="$root/screenshots"
  mkdir -p "$shots"
  # The maps land beside the executable; the first refresh is done when all
  # three are there and newer than this start.
  marker=$(mktemp)
  "$bin/lumora" "$@" &
  pids+=($!)
  for _ in $(seq 300); do
    done_maps=0
    for f in mo_hoterkep.jpg mo_lumora.jpg mo_szelterkep.jpg; do
      [[ "$bin/$f" -nt "$marker" ]] && done_maps=$((done_maps + 1))
    done
    ((done_maps == 3)) && break
    sleep 0.1
  done
  rm -f "$marker"
  sleep 1
  import -window root "$shots/screen.png" || true
  # The main window is the largest visible one with the program's title; any
  # other is a message box (the first start greets the user with one), which
  # is answered so that the tabs can be shown. The main window is looked up
  # again for every tab: the archive's browser gives it a new X window.
  main_window() {
    local largest=0 w
    window=""
    boxes=()
    for w in $(xdotool search --onlyvisible --name "^Lumora Vavuduprogram 1.31$" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || echo WIDTH=0 HEIGHT=0)"
      if ((WIDTH * HEIGHT > largest)); then
        [[ -n "$window" ]] && boxes+=("$window")
        window=$w
        largest=$((WIDTH * HEIGHT))
      else
        boxes+=("$w")
      fi
    done
  }
  main_window
  for box in "${boxes[@]}"; do
    xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null || true
  done
  for tab in 1 2 3 4 5 6; do
    sleep 0.7
    main_window
    [[ -n "$window" ]] || break
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    import -window "$window" "$shots/tab$tab.png" || echo "tab $tab: no screenshot" >&2
    xdotool key --window "$window" ctrl+Tab 2>/dev/null || true
  done
  echo "Screenshots of the screen and of every tab: $shots"
  echo "The program runs on the virtual display $DISPLAY; Ctrl+C stops it."
  wait "${pids[-1]}" || true
else
  "$bin/lumora" "$@" || true
fi
