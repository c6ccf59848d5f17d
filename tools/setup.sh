#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, only when something is missing.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libssl-dev imagemagick
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk qt6-translations-l10n xvfb xauth xdotool python3 libxfixes3
  libxcb1-dev xcompmgr x11-utils qt6-multimedia-dev openbox
  libxcb-xinput-dev libxcb-xfixes0-dev libxcb-xtest0-dev
  pulseaudio pulseaudio-utils
  fonts-liberation2
  libturbojpeg0-dev
  xdg-utils
  qt6-charts-dev libqt6opengl6-dev
  libcups2-dev poppler-utils libgif-dev libavformat-dev libavcodec-dev ffmpeg
  libfluidsynth-dev timgm6mb-soundfont libasound2-dev
  chromium
  libswscale-dev libswresample-dev
  clang-14 libclang-rt-14-dev llvm-14
)
echo "Checking the ${#PACKAGES[@]} packages the build and the tests need ..."
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${#missing[@]} packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  echo "Updating the package lists ..."
  $SUDO apt-get update -qq
  # One line per package fetched, unpacked and set up.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends "${missing[@]}"
  echo "Packages installed."
fi
