#!/usr/bin/env bash
# The suite's part of scripts/test.sh, run as the first process of a PID
# namespace of its own (unshare --pid --fork --mount-proc): starts the
# virtual display, runs ctest with the test preset given, stops the display,
# and then fails when any process is still alive. In the namespace every
# process but this one is the suite's, so what is left is what the suite
# left, whatever else runs on the machine.
#
#   scripts/test-suite.sh PRESET [ctest arguments...]
#
# When this process ends the kernel kills whatever is left in the
# namespace, so the look comes first.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=$1
shift

if [[ $$ != 1 ]]; then
  echo "scripts/test-suite.sh: runs as the first process of a PID namespace (scripts/test.sh starts it)" >&2
  exit 1
fi
# The first process of a namespace ignores a signal it has no handler for.
trap 'exit 130' INT
trap 'exit 143' TERM

source "$root/scripts/virtual-display.sh"
trap lumora_stop_display EXIT
lumora_start_display

# The test presets of CMakePresets.json: -j2, 300 s a test, the output of a
# failing test shown.
cd "$root"
status=0
ctest --preset "$preset" "$@" || status=$?
lumora_stop_display

# Every process of the namespace but this one, read from its /proc with the
# shell's own builtins, so that no helper of the look is listed. Zombies
# have no command line (orphans become this process's children, and it
# reaps them).
left=()
list_left() {
  local dir arg
  left=()
  for dir in /proc/[0-9]*; do
    [[ ${dir#/proc/} == "$$" ]] && continue
    arg=""
    IFS= read -r -d '' arg 2>/dev/null <"$dir/cmdline"
    [[ -n $arg ]] && left+=("${dir#/proc/}")
  done
}
# A process the suite ends may take a moment to go.
for _ in $(seq 50); do
  list_left
  ((${#left[@]} == 0)) && break
  sleep 0.1
done
if ((${#left[@]})); then
  echo "scripts/test.sh: processes the tests started are still running:" >&2
  ps -o pid,user,args -p "$(IFS=,; echo "${left[*]}")" >&2 || true
  ((status)) || status=1
fi
exit "$status"
