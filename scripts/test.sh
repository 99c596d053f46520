#!/usr/bin/env bash
# Builds Lumora and runs every test. Installs missing Debian packages first.
# Starts what the tests need: a virtual display with a window manager and a
# tray host; the tests start the demo site and the proxy themselves on free
# ports. Everything started here is stopped on exit, also when a test fails.
#
#   scripts/test.sh                    the format check, the normal build (a
#                                      warning fails it), the whole suite and
#                                      the fuzz pass
#   scripts/test.sh --quick            the quick tier: the format check, the
#                                      build and every test but the real
#                                      program's proofs, the packaging and the
#                                      run command (ctest labels proof,
#                                      packaging, runcommand); no fuzz pass
#   scripts/test.sh --sanitize         the same under AddressSanitizer + UBSan
#                                      (with --quick or without)
#   scripts/test.sh -R NAME            only the tests ctest matches by NAME
#                                      (any ctest arguments); no fuzz pass
#   scripts/test.sh --no-fuzz          the whole suite without the fuzz pass
# The fuzz pass: about 10 s for each target, a clang build of its own under
# AddressSanitizer + UBSan (see fuzz/run.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The suite runs in a PID namespace of its own (below), which takes root, as
# do the tests that act as other accounts.
if [[ $(id -u) -ne 0 ]]; then
  echo "scripts/test.sh: run it as root (the suite runs in a PID namespace of its own)" >&2
  exit 1
fi
"$root/scripts/deps.sh"

build="$root/build"
sanitize=0
quick=0
fuzz=1
while (($#)); do
  case "$1" in
    --quick) quick=1; fuzz=0; shift ;;
    --sanitize)
      sanitize=1
      export LUMORA_SANITIZE=1
      build="$root/build-asan"
      export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
      export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      shift ;;
    --no-fuzz) fuzz=0; shift ;;
    *) break ;;
  esac
done
# Anything left goes to ctest and picks a subset: no fuzz pass then.
if (($#)); then fuzz=0; fi
# The test presets of CMakePresets.json: every test, or the quick tier.
presets=(default quick asan asan-quick)
preset=${presets[sanitize * 2 + quick]}

# Formats differ between clang-format's major versions: the check runs with
# Debian 12's (scripts/format-check.sh), and is left to CI elsewhere. A
# subset of the tests is a developer's quick look: no format check either.
if (($#)); then
  :
elif grep -qs '^VERSION_ID="12"' /etc/os-release; then
  "$root/scripts/format-check.sh"
else
  echo "scripts/test.sh: the format check needs Debian 12's clang-format 14; left to CI here"
fi

# A warning fails the build (-Werror); one printed again with an object
# that ccache kept fails the command here.
buildlog=$(mktemp)
"$root/scripts/build.sh" "$build" 2>&1 | tee "$buildlog"
if grep -E '^[^ :]+:[0-9]+(:[0-9]+)?: warning:' "$buildlog"; then
  echo "scripts/test.sh: the build printed the compiler warnings above" >&2
  rm -f "$buildlog"
  exit 1
fi
rm -f "$buildlog"

# Every process the tests start must be gone once they end, also those the
# program starts on its own (a session bus it autolaunches on the display).
# The display and the suite run in a PID namespace of their own, where
# every process is the suite's: scripts/test-suite.sh, its first process,
# fails when any other is left once the display is down. Other work on the
# machine is not seen there.
status=0
unshare --pid --fork --mount-proc --kill-child "$root/scripts/test-suite.sh" "$preset" "$@" || status=$?
((status == 0)) || exit "$status"

if ((fuzz)); then
  # The fuzz pass needs clang; deps.sh installs it, so its absence is an error.
  if ! command -v clang++ >/dev/null; then
    echo "scripts/test.sh: clang++ is missing, the fuzz pass cannot run (scripts/deps.sh installs it)" >&2
    exit 1
  fi
  "$root/fuzz/run.sh" 10
fi
