#!/usr/bin/env bash
# The package's units under a real systemd: a Debian root booted with its own
# systemd (systemd-nspawn -b, no network of its own, so its loopback is its
# own), the package installed there from this build, and what the machine's
# site promises checked as a machine runs it:
#
#   install                 the package installs; the socket listens, no word of a taken address
#   boot                    after a boot, before any login, pid 1 holds the address; the site sleeps
#   two accounts' maps      two accounts each get the three maps (whole JPEGs) and the texts
#   dynamic user            the site runs as a user made for the run, not root, with no capabilities
#   runtime folder          the site's start logs nothing of XDG_RUNTIME_DIR; its folder is /run/lumora-demo-site
#   no other binding        another account binds no form of the address (IPv4, the wildcard,
#                           IPv4-mapped IPv6, the dual-stack wildcard, SO_REUSEPORT) while the socket holds it
#   many kills              the site killed 8 times, six of them within 10 s: the socket keeps the address,
#                           another account still cannot bind it, and the next map comes
#   security                systemd-analyze security --threshold: the service's exposure at most 2.0
#   reinstall, port taken   the socket stopped, another account takes the address, a reinstall:
#                           postinst says the socket could not listen, who holds the address and
#                           how to start it again; that command, once the holder has gone, works
#   remove and purge        remove stops the socket and frees the address; purge leaves no file
#
#   sudo scripts/systemd-check.sh [ROOT]     (default ROOT: /var/tmp/lumora-systemd)
#
# The package comes from build/ (LUMORA_BUILD for another folder): the
# package's targets are built and cpack makes the .deb. A ROOT that does not
# exist is bootstrapped (Debian 12, or RELEASE=trixie; the package must be
# built on the same release) and the package's dependencies are downloaded
# into it before it boots. A tool that is missing and cannot be installed is
# a failure. Ends with one line per check and exit 1 when any failed; the
# container's journal stays in ROOT-rig/journal.txt.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
R=$(realpath -m "${1:-/var/tmp/lumora-systemd}")
build=$(realpath -m "${LUMORA_BUILD:-$src/build}")
state="$R-rig"   # not ROOT.nspawn: nspawn reads that name as its settings
[[ $(id -u) -eq 0 ]] || { echo "systemd-check.sh: needs root (debootstrap, systemd-nspawn)" >&2; exit 1; }

# --- tools ------------------------------------------------------------------
for tool in systemd-nspawn:systemd-container debootstrap:debootstrap nsenter:util-linux \
            cpack:cmake dpkg-deb:dpkg; do
  command -v "${tool%%:*}" >/dev/null && continue
  apt-get update -qq && apt-get install -y -qq "${tool##*:}" >/dev/null || true
  command -v "${tool%%:*}" >/dev/null || { echo "FAIL: ${tool%%:*} is missing (package ${tool##*:})" >&2; exit 1; }
done

# --- the package --------------------------------------------------------------
"$src/scripts/build.sh" "$build" lumora lumora-demo-site lumora_archive_browser lumora_archive_helper lumora_icons lumora_docs
# cpack installs what is built; it need not build every test first.
cmake -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$build" >/dev/null
rm -rf "$build/systemd-check-deb"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/systemd-check-deb" >"$build/systemd-check-cpack.log" 2>&1 \
  || { echo "FAIL: cpack (see $build/systemd-check-cpack.log)" >&2; exit 1; }
deb=$(ls "$build"/systemd-check-deb/lumora_*.deb)

# --- the container -------------------------------------------------------------
mkdir -p "$state"
leader() { cat "$state/leader"; }
inside() { nsenter -t "$(leader)" -a -r -w env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
         HOME=/root TERM=dumb LANG=C.UTF-8 SYSTEMD_PAGER= DEBIAN_FRONTEND=noninteractive "$@"; }
as_user() { local user=$1; shift; inside systemd-run -q --wait --pipe -p User="$user" "$@"; }
boot() {
  nohup systemd-nspawn -b -D "$R" -M "$(basename "$R")" --register=no --keep-unit --private-network \
    --console=read-only </dev/null >"$state/boot.log" 2>&1 &
  echo $! >"$state/nspawn.pid"
  for _ in $(seq 60); do
    local l; l=$(ps -o pid= --ppid "$(cat "$state/nspawn.pid")" | tr -d ' ' || true)
    if [[ -n $l ]]; then
      echo "$l" >"$state/leader"
      # degraded is a booted system too (a unit of the bare root may fail in a container)
      timeout 60 nsenter -t "$l" -a systemctl is-system-running --wait >/dev/null 2>&1 || true
      [[ $(nsenter -t "$l" -a systemctl is-system-running 2>/dev/null) =~ ^(running|degraded)$ ]] && return 0
    fi
    sleep 1
  done
  echo "FAIL: the container did not boot (see $state/boot.log)" >&2; return 1
}
poweroff() {
  [[ -f $state/leader ]] && inside systemctl poweroff >/dev/null 2>&1 || true
  local p; p=$(cat "$state/nspawn.pid" 2>/dev/null || true)
  for _ in $(seq 30); do [[ -n $p ]] && kill -0 "$p" 2>/dev/null || break; sleep 1; done
  [[ -n $p ]] && kill -0 "$p" 2>/dev/null && kill "$p" || true
  rm -f "$state/leader" "$state/nspawn.pid"
}
trap 'inside journalctl --no-pager >"$state/journal.txt" 2>/dev/null || true; poweroff' EXIT

if [[ ! -x $R/bin/systemctl ]]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -1 | tr -d ' ')
  [[ -n $mirror ]] || { echo "FAIL: no Debian archive among apt's sources" >&2; exit 1; }
  rel=${RELEASE:-bookworm}
  debootstrap --include=systemd,systemd-sysv,dbus,iproute2,procps,curl,util-linux,python3 "$rel" "$R" "$mirror" \
    >"$state/debootstrap.log" 2>&1 || { echo "FAIL: debootstrap (see $state/debootstrap.log)" >&2; exit 1; }
  printf 'deb %s %s main\n' "$mirror" "$rel" >"$R/etc/apt/sources.list"
  echo container >"$R/etc/hostname"
fi
rm -f "$R"/root/lumora_*.deb
cp "$deb" "$R/root/"
name=$(basename "$deb")
# Downloads with the host's network, before the boot (the booted container has none).
systemd-nspawn -q -D "$R" --register=no --keep-unit sh -c \
  "apt-get update -qq && cd /root && apt-get install -y -q --download-only ./$name" >"$state/prepare.log" 2>&1 \
  || { echo "FAIL: the package's dependencies could not be downloaded (see $state/prepare.log)" >&2; exit 1; }
# A fresh start: no earlier installation, three accounts.
systemd-nspawn -q -D "$R" --register=no --keep-unit sh -c \
  'dpkg --purge lumora >/dev/null 2>&1; for u in anna bela cecil; do id -u $u >/dev/null 2>&1 || useradd -m $u; done' \
  >"$state/accounts.log" 2>&1

results=()
failed=0
pass() { results+=("PASS  $1"); echo "PASS  $1"; }
fail() { results+=("FAIL  $1: $2"); echo "FAIL  $1: $2"; failed=1; }

# Fetches the three maps and the average as USER; prints what is wrong, nothing when all is well.
fetch_maps() {
  as_user "$1" python3 - <<'EOF'
import urllib.request
base = "http://127.0.0.1:8470"
for kind in ("hoterkep", "felhokep", "legnyomasterkep"):
    body = urllib.request.urlopen(base + "/kep.php?kep=" + kind, timeout=20).read()
    if not (body.startswith(b"\xff\xd8") and body.endswith(b"\xff\xd9") and len(body) > 10000):
        print(kind, "is no whole JPEG:", len(body), "bytes")
text = urllib.request.urlopen(base + "/atlag.php", timeout=20).read()
if not text.endswith(b" \xb0C"):
    print("the average reads", text)
EOF
}

# Tries as USER to bind every form of the address, with SO_REUSEADDR (TIME_WAIT
# would refuse it otherwise); prints each form that could be bound.
bind_forms() {
  as_user "$1" python3 - <<'EOF'
import socket
forms = [
    (socket.AF_INET, "127.0.0.1", None, False),
    (socket.AF_INET, "0.0.0.0", None, False),
    (socket.AF_INET, "127.0.0.1", None, True),
    (socket.AF_INET6, "::ffff:127.0.0.1", 0, False),
    (socket.AF_INET6, "::ffff:0.0.0.0", 0, False),
    (socket.AF_INET6, "::", 0, False),
]
for family, address, v6only, reuseport in forms:
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if reuseport:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    if v6only is not None:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, v6only)
    try:
        s.bind((address, 8470))
        s.listen()
        print("bound", address, "reuseport" if reuseport else "")
    except OSError:
        pass
    s.close()
EOF
}

holder() { inside ss -Hltnp 'sport = :8470'; }

boot

# install
out=$(inside sh -c "cd /root && apt-get install -y ./$name" 2>&1) && rc=0 || rc=$?
echo "$out" >"$state/install.log"
if [[ $rc -ne 0 ]]; then fail "install" "apt-get ended with $rc (see $state/install.log)"
elif grep -q "could not listen" <<<"$out"; then fail "install" "postinst says the socket could not listen"
elif ! inside systemctl --quiet is-active lumora-demo-site.socket; then fail "install" "the socket is not active"
else pass "install"; fi

# boot: the socket holds the address from boot, before any login
poweroff
boot
sessions=$(inside loginctl list-sessions --no-legend 2>/dev/null | wc -l)
held=$(holder)
site=$(inside systemctl is-active lumora-demo-site.service || true)
if [[ $held == *'pid=1,'* && $sessions -eq 0 && $site != active ]] && inside systemctl --quiet is-active lumora-demo-site.socket; then
  pass "boot: pid 1 holds 127.0.0.1:8470 before any login"
else fail "boot" "holder '$held', $sessions sessions, site $site"; fi

# two accounts' maps
for user in anna bela; do
  wrong=$(fetch_maps "$user" 2>&1) || wrong+=" (python3 failed)"
  if [[ -z $wrong ]]; then pass "maps for $user"; else fail "maps for $user" "$wrong"; fi
done

# dynamic user
pid=$(inside systemctl show -p MainPID --value lumora-demo-site.service)
uid=$(inside ps -o uid= -p "$pid" 2>/dev/null | tr -d ' ' || true)
caps=$(inside grep CapEff "/proc/$pid/status" 2>/dev/null | awk '{print $2}' || true)
dyn=$(inside systemctl show -p DynamicUser --value lumora-demo-site.service)
if [[ $dyn == yes && -n $uid && $uid -ge 61184 && $uid -le 65519 && $caps == 0000000000000000 ]]; then
  pass "dynamic user (uid $uid, no capabilities)"
else fail "dynamic user" "DynamicUser=$dyn pid $pid uid '$uid' CapEff '$caps'"; fi

# runtime folder
if inside journalctl -b -u lumora-demo-site.service --no-pager | grep -q XDG_RUNTIME_DIR; then
  fail "runtime folder" "the site's start logs XDG_RUNTIME_DIR"
elif ! inside test -d /run/lumora-demo-site; then fail "runtime folder" "no /run/lumora-demo-site"
else pass "runtime folder"; fi

# no other binding
bound=$(bind_forms cecil 2>&1 || true)
if [[ -z $bound ]]; then pass "no other account binds the address"; else fail "no other binding" "$bound"; fi

# many kills within ten seconds
# (six kills within ten seconds are what freed the address before; the
# shortest span of six kills in a row is what is measured)
times=()
for _ in $(seq 8); do
  inside curl -sf -o /dev/null http://127.0.0.1:8470/atlag.php || true
  pid=$(inside systemctl show -p MainPID --value lumora-demo-site.service)
  [[ $pid != 0 ]] && inside kill -9 "$pid" && times+=("$(date +%s.%N)")
  for _ in $(seq 50); do [[ $(inside systemctl show -p MainPID --value lumora-demo-site.service) == "$pid" ]] || break; sleep 0.02; done
done
kills=${#times[@]}
took=$(printf '%s\n' "${times[@]}" | awk '{ t[NR] = $1 } END { m = 999; for (i = 1; i + 5 <= NR; i++) if (t[i+5] - t[i] < m) m = t[i+5] - t[i]; printf "%.1f", m }')
socket=$(inside systemctl is-active lumora-demo-site.socket || true)
held=$(holder)
bound=$(bind_forms cecil 2>&1 || true)
wrong=$(fetch_maps bela 2>&1) || wrong+=" (python3 failed)"
if [[ $kills -ge 6 ]] && awk "BEGIN { exit !($took <= 10) }" && [[ $socket == active && $held == *'pid=1,'* && -z $bound && -z $wrong ]]; then
  pass "the site killed $kills times, six of them within ${took} s: the socket keeps the address"
else fail "many kills" "$kills kills, six within $took s, socket $socket, holder '$held', bound '$bound', maps '$wrong'"; fi

# security
score=$(inside systemd-analyze security --no-pager lumora-demo-site.service 2>/dev/null | sed -n 's/.*Overall exposure level for lumora-demo-site.service: \([0-9.]*\).*/\1/p')
if inside systemd-analyze security --no-pager --threshold=20 lumora-demo-site.service >/dev/null 2>&1; then
  pass "systemd-analyze security --threshold=20: exposure $score"
else fail "security" "exposure $score is above 2.0"; fi

# reinstall with the address taken
inside systemctl stop lumora-demo-site.socket lumora-demo-site.service
inside systemd-run -q -p User=cecil --unit=squatter python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 8470)); s.listen()
time.sleep(600)'
for _ in $(seq 50); do [[ -n $(holder) ]] && break; sleep 0.1; done
cecil=$(inside id -u cecil)
out=$(inside sh -c "cd /root && apt-get install --reinstall -y ./$name" 2>&1) && rc=0 || rc=$?
echo "$out" >"$state/reinstall.log"
inside systemctl stop squatter
for _ in $(seq 50); do [[ -z $(holder) ]] && break; sleep 0.1; done
again=$(tr -d '\r' <<<"$out" | sed -n 's/^lumora:   \(systemctl .*\)$/\1/p' | head -1)
[[ -n $again ]] && inside sh -c "$again" || true
wrong=$(fetch_maps anna 2>&1) || wrong+=" (python3 failed)"
if [[ $rc -eq 0 ]] && grep -q "could not listen on 127.0.0.1:8470" <<<"$out" \
   && grep -q "uid $cecil (cecil)" <<<"$out" && [[ $again == "systemctl restart lumora-demo-site.socket" ]] \
   && inside systemctl --quiet is-active lumora-demo-site.socket && [[ -z $wrong ]]; then
  pass "reinstall with the address taken: the message, then '$again' works"
else fail "reinstall, address taken" "apt $rc, command '$again', maps '$wrong' (see $state/reinstall.log)"; fi

# remove and purge
inside apt-get remove -y lumora >"$state/remove.log" 2>&1 || true
held=$(holder)
socket=$(inside systemctl is-active lumora-demo-site.socket || true)
inside apt-get purge -y lumora >"$state/purge.log" 2>&1 || true
left=$(inside sh -c 'find /etc /usr /var/lib/systemd /var/lib/dpkg/info /run/systemd/system -name "*lumora*" 2>/dev/null' || true)
if [[ -z $held && $socket != active && -z $left ]]; then pass "remove and purge leave nothing"
else fail "remove and purge" "holder '$held', socket $socket, left: $left"; fi

echo
echo "systemd-check.sh: $(inside systemctl --version | head -1) in $R"
printf '%s\n' "${results[@]}"
exit $failed
