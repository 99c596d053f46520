#!/usr/bin/env bash
# Installs the Debian 12 or 13 packages Lumora needs to build, run and test.
# Idempotent: asks apt-get only for what is missing, so it is quick when
# everything is there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-qpa-plugins
  qt6-declarative-dev
  libqt6svg6 libjpeg62-turbo-dev libx11-dev libxcb1-dev libgl-dev
  # the monitors of an X11 screen, for the wallpaper and the tests' screens (RandR 1.5)
  libxrandr-dev
  # the version of the collation (ICU) keys the city order kept between starts
  libicu-dev
  # Qt's own texts in Hungarian (qtbase_hu.qm); the program installs them at start
  qt6-translations-l10n
  # the users' locale: hu_HU.UTF-8 is generated below
  locales
  # fonts metric-compatible with the ones the window was designed for
  fonts-liberation fonts-dejavu-core
  # running and testing on a virtual display with a tray host
  xvfb xauth trayer openbox xdotool wmctrl x11-utils x11-xserver-utils imagemagick
  dbus dbus-x11 libglib2.0-bin gsettings-desktop-schemas
  # the tray hosts users have, each in a session the tray tests start: xfce4-panel on X11,
  # headless sway with waybar (and Qt's Wayland platform for the program there)
  xfce4-panel sway swaybg waybar qt6-wayland
  # a second X11 window manager for the window's tests (it tiles, and keeps its own sizes)
  xfwm4
  # the wallpaper test on sway reads the screen's pixels
  grim
  # peers and reference tools of the tests and benchmarks; the two proxies our
  # users sit behind (the tests start each on a port of their own)
  squid tinyproxy curl libjpeg-turbo-progs hyperfine
  # another Qt weather program for the tray, measured beside ours in the benchmark report
  meteo-qt
  # the soak benchmark speeds the program's clock up (bench/soak/run.sh)
  faketime
  # a persistent GSettings store for the GNOME wallpaper test (gsettings alone keeps values in memory)
  dconf-gsettings-backend dconf-service
  # packaging: icons rendered from the SVG, launcher and metainfo checks, the Debian package
  # (cpack's shlibdeps reads the binaries with file) and lintian's verdict on it
  librsvg2-bin desktop-file-utils appstream dpkg-dev file lintian
  # the package test: systemd-socket-activate stands in for the machine's systemd, in a network
  # of its own (ip, ss)
  systemd iproute2
  # scripts/systemd-check.sh: the units under a real systemd, in a Debian root it bootstraps and boots
  systemd-container debootstrap
  # fuzzing: clang with libFuzzer and the sanitizer runtimes (fuzz/run.sh), for the
  # release's default clang
  clang libclang-rt-dev
)

# The format check uses Debian 12's clang-format (scripts/format-check.sh);
# Debian 13 has no clang-format 14 and leaves that check to CI.
if grep -qs '^VERSION_ID="12"' /etc/os-release; then
  packages+=(clang-format-14)
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # The proxy packages start system services (squid on port 3128) that the
  # tests never use: stop and disable the ones this run has just installed.
  for service in squid tinyproxy; do
    if [[ " ${missing[*]} " == *" $service "* ]] && command -v systemctl >/dev/null \
      && [[ -d /run/systemd/system ]]; then
      $sudo systemctl disable --now "$service" >/dev/null 2>&1 || true
    fi
  done
fi

# The users run a Hungarian desktop; the tests run the program under
# hu_HU.UTF-8 as well as C.UTF-8, so the locale must really exist.
if ! locale -a 2>/dev/null | grep -qix 'hu_HU\.utf-\?8'; then
  echo "Generating the locale hu_HU.UTF-8"
  if ! grep -qsx 'hu_HU.UTF-8 UTF-8' /etc/locale.gen; then
    if grep -qs '^# *hu_HU.UTF-8 UTF-8' /etc/locale.gen; then
      $sudo sed -i 's/^# *hu_HU.UTF-8 UTF-8/hu_HU.UTF-8 UTF-8/' /etc/locale.gen
    else
      echo 'hu_HU.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    fi
  fi
  $sudo locale-gen
  if ! locale -a 2>/dev/null | grep -qix 'hu_HU\.utf-\?8'; then
    echo "scripts/deps.sh: the locale hu_HU.UTF-8 could not be generated" >&2
    exit 1
  fi
fi
