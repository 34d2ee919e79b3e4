#!/usr/bin/env bash
# Installs every Debian 12 package needed to build and test Mirabel.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake make pkg-config ccache git
  protobuf-compiler libprotobuf-dev
  libsqlcipher-dev sqlcipher
  libzmq3-dev
  libevent-dev
  libssl-dev
  uuid-dev
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  tar coreutils iproute2
  # The fuzz targets (clang's libFuzzer and its sanitizer runtimes).
  clang libclang-rt-14-dev
  # The desktop program and its tests (Qt 6 Widgets, a CJK font, an X server,
  # a tray host and X input for the end-to-end runs).
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wqy-microhei
  # "Open" hands files and folders to xdg-open.
  xdg-utils
  # The skin generator renders its icons from an icon theme's SVG files.
  qt6-svg-dev papirus-icon-theme breeze-icon-theme
  xvfb xauth trayer xdotool libxcb1-dev
  # Reading the screen in the desktop end-to-end tests.
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -y
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
