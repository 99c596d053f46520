# shellcheck shell=bash
# The program's windows on the display, for the scripts (sourced), with the
# meaning tests/support/programwindows.h gives them: the main window and the
# boxes carry the program's title, "Lumora Vavuduprogram <version>"; a box is
# a dialog (_NET_WM_WINDOW_TYPE_DIALOG); the tray icons' windows (of the
# override type) are neither.

# The title of the program at $1, from its own --version ("lumora 1.31").
lumora_title() {
  local version
  version=$("$1" --version) || return 1
  echo "Lumora Vavuduprogram ${version#lumora }"
}

# lumora_windows PID TITLE KIND: the viewable windows of the process of one
# KIND, main or box, one id a line.
lumora_windows() {
  local pid=$1 title=$2 kind=$3 w type
  for w in $(xdotool search --all --onlyvisible --pid "$pid" --name "^${title//./\\.}\$" 2>/dev/null); do
    type=$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null) || continue
    [[ $type == *OVERRIDE* ]] && continue
    if [[ $type == *_NET_WM_WINDOW_TYPE_DIALOG* ]]; then
      [[ $kind == box ]] && echo "$w"
    else
      [[ $kind == main ]] && echo "$w"
    fi
  done
  return 0
}
