#!/usr/bin/env bash
# Sourced, not run: starts a virtual X display with a window manager and a
# tray host (trayer), exports DISPLAY, and stops them all when the calling
# shell exits. Used by the test command and by the run command on a machine
# without a display.

lumora_display_pids=()

lumora_stop_display() {
  local pid
  for pid in "${lumora_display_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${lumora_display_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  lumora_display_pids=()
}

lumora_start_display() {
  local fdfile
  fdfile=$(mktemp)
  # -displayfd picks a free display number and tells us which. -noreset:
  # otherwise the server resets whenever its client count drops to zero (a
  # short xprop before the others connect), and a tray host connecting just
  # then dies, leaving the display without a tray.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" 2>/dev/null &
  lumora_display_pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$fdfile" ]] && break
    sleep 0.05
  done
  export DISPLAY=":$(tr -d '\n' <"$fdfile")"
  rm -f "$fdfile"
  openbox >/dev/null 2>&1 &
  lumora_display_pids+=($!)
  trayer --edge bottom --align right --widthtype request --height 32 \
    --transparent false --tint 0xdddddd >/dev/null 2>&1 &
  lumora_display_pids+=($!)
  # Wait until the tray host owns the system tray selection.
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 &&
       [[ -n "$(xdotool search --class trayer 2>/dev/null)" ]]; then
      break
    fi
    sleep 0.05
  done
}
