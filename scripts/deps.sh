#!/usr/bin/env bash
# Installs the Debian 12 packages Lumora needs to build, run and test.
# Idempotent: asks apt-get only for what is missing, so it is quick when
# everything is there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-qpa-plugins
  libqt6svg6 libjpeg62-turbo-dev libx11-dev libgl-dev
  # fonts metric-compatible with the ones the window was designed for
  fonts-liberation fonts-dejavu-core
  # running and testing on a virtual display with a tray host
  xvfb xauth trayer openbox xdotool wmctrl x11-utils x11-xserver-utils imagemagick
  dbus dbus-x11 libglib2.0-bin gsettings-desktop-schemas
  # peers and reference tools of the tests and benchmarks
  tinyproxy curl libjpeg-turbo-progs hyperfine
  # another Qt weather program for the tray, measured beside ours in the benchmark report
  meteo-qt
  # a persistent GSettings store for the GNOME wallpaper test (gsettings alone keeps values in memory)
  dconf-gsettings-backend dconf-service
  # packaging: icons rendered from the SVG, launcher and metainfo checks, the Debian package
  librsvg2-bin desktop-file-utils appstream dpkg-dev
  # fuzzing: clang with libFuzzer and the sanitizer runtimes (fuzz/run.sh)
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
