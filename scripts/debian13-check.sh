#!/usr/bin/env bash
# The README's two commands on Debian 13 ("trixie"), as a new user of today's
# stable runs them: in a Debian 13 root bootstrapped from the mirror this
# machine's apt already uses, the project's committed tree (git HEAD, nothing
# uncommitted) runs scripts/run.sh until its screenshots are saved, then
# scripts/test.sh. Ends with the versions found and ctest's summary.
# Run it whenever the dependencies or the code facing Qt change.
#
#   sudo scripts/debian13-check.sh [--keep-build] [ROOT]    (default ROOT: /var/tmp/lumora-trixie)
#
# A ROOT that does not exist yet is bootstrapped (a few minutes; give a new
# folder for a fresh system); an existing one is reused with what it has
# installed. Needs root: debootstrap, and a private mount namespace entered
# with pivot_root rather than chroot, since the kernel refuses user namespaces
# inside a chroot and the sway tests run sway in one. Takes 40 minutes or more
# on 2 cores; the logs stay in ROOT/root/.
# --keep-build: a tree already in ROOT keeps its build folders and only the
# files that differ from HEAD are replaced, so the builds redo only what
# changed (a check again after a fix); without it the tree starts afresh.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
keep=0
if [[ ${1:-} == --keep-build ]]; then keep=1; shift; fi
R=$(realpath -m "${1:-/var/tmp/lumora-trixie}")
[[ $(id -u) -eq 0 ]] || { echo "debian13-check.sh: needs root (debootstrap, mount namespaces)" >&2; exit 1; }

if [[ ! -x "$R/bin/bash" ]]; then
  command -v debootstrap >/dev/null || { apt-get update -qq; apt-get install -y -qq debootstrap >/dev/null; }
  # The Debian archive among apt's sources (.list or .sources files), not the security one.
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -1 | tr -d ' ' || true)
  [[ -n "$mirror" ]] || { echo "debian13-check.sh: no Debian archive among apt's sources" >&2; exit 1; }
  echo "Bootstrapping Debian 13 into $R from $mirror"
  mkdir -p "$R"
  debootstrap --variant=minbase trixie "$R" "$mirror" >"$R.debootstrap.log" 2>&1 \
    || { echo "debian13-check.sh: debootstrap failed, see $R.debootstrap.log" >&2; exit 1; }
  printf 'deb %s trixie main\ndeb %s trixie-updates main\n' "$mirror" "$mirror" >"$R/etc/apt/sources.list"
  # Packages install without starting their services (squid, tinyproxy, dbus).
  printf '#!/bin/sh\nexit 101\n' >"$R/usr/sbin/policy-rc.d"
  chmod +x "$R/usr/sbin/policy-rc.d"
fi
cp /etc/resolv.conf "$R/etc/resolv.conf"

# The committed tree, as a clone would have it.
if [[ $keep -eq 1 && -d "$R/root/lumora" ]]; then
  fresh=$(mktemp -d "$R/root/tree.XXXXXX")
  git -C "$src" archive --format=tar HEAD | tar -x -C "$fresh"
  (cd "$fresh" && find . -type f -print0) | while IFS= read -r -d '' f; do
    if ! cmp -s "$fresh/$f" "$R/root/lumora/$f"; then
      mkdir -p "$(dirname "$R/root/lumora/$f")"
      cp --preserve=mode "$fresh/$f" "$R/root/lumora/$f"
    fi
  done
  rm -rf "$fresh"
else
  rm -rf "$R/root/lumora"
  mkdir -p "$R/root/lumora"
  git -C "$src" archive --format=tar HEAD | tar -x -C "$R/root/lumora"
fi
echo "Tree: $(git -C "$src" log -1 --format='%h %s')"

# Run inside: the README's commands, from a clean environment (no display).
inside=$(cat <<'EOF'
set -uo pipefail
cd /root/lumora
echo "== scripts/run.sh (log: /root/run.log)"
# run.sh keeps the program running once its screenshots are saved: it is
# ended there, as Ctrl+C would (SIGTERM: a background job ignores SIGINT).
scripts/run.sh >/root/run.log 2>&1 &
run=$!
while kill -0 "$run" 2>/dev/null && ! grep -q '^Screenshots of the screen' /root/run.log; do sleep 2; done
if grep -q '^Screenshots of the screen' /root/run.log; then
  kill -TERM "$run"; wait "$run"
  ran=0
else
  wait "$run"; ran=$?; [[ $ran -ne 0 ]] || ran=1
fi
grep -E '^(Demo weather site|Answered|Screenshots|run\.sh:)' /root/run.log
ls screenshots
echo "== scripts/test.sh (log: /root/test.log)"
scripts/test.sh >/root/test.log 2>&1
tested=$?
echo "== versions"
echo "Debian $(cat /etc/debian_version)"
dpkg-query -W -f='${Package} ${Version}\n' qt6-base-dev g++ cmake appstream lintian clang sway 2>/dev/null
g++ --version | head -1
echo "== format check: left to CI (it uses Debian 12's clang-format 14; this release has none)"
grep -m1 "format check" /root/test.log || true
echo "== compiler warnings (run.sh's and test.sh's builds fail on one: -Werror)"
cat /root/run.log /root/test.log | grep -cE '^[^ :]+:[0-9]+:[0-9]+: warning:' || true
echo "== ctest's summary"
if grep -q 'tests passed, ' /root/test.log; then
  sed -n -e '/tests passed, /p' -e '/^Total Test time/p' \
    -e '/^The following tests FAILED/,/^Errors while running CTest/p' /root/test.log
else
  echo "(no summary: test.sh ended before ctest's end)"; tail -20 /root/test.log
fi
echo "run.sh: $([[ $ran -eq 0 ]] && echo "screenshots saved" || echo "FAILED ($ran)"); test.sh: exit $tested"
[[ $ran -eq 0 && $tested -eq 0 ]]
EOF
)
exec unshare --mount --fork -- /bin/bash -c '
set -e; R=$1
mount --make-rprivate /
mount --rbind "$R" "$R"
mount -t proc proc "$R/proc"; mount --rbind /sys "$R/sys"; mount --rbind /dev "$R/dev"
mkdir -p "$R/tmp" "$R/.oldroot"; mount -t tmpfs tmpfs "$R/tmp"
cd "$R"; pivot_root . .oldroot; cd /; umount -l /.oldroot
exec env -i HOME=/root LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -lc "$2"' bash "$R" "$inside"
