#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on a Debian 12 machine.
# A no-op when all is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git mold
  libboost1.81-dev libssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libfftw3-dev zlib1g-dev libfontconfig-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libx11-dev libxkbcommon-dev libxcb1-dev libxcb-xkb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium xvfb xauth xdotool x11-utils openbox dbus-x11 gnome-keyring fonts-dejavu-core
  minimodem sox libsox-fmt-mp3 ffmpeg mpg123 mp3val lame hamradio-files
  python3 curl ca-certificates openssl clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null 2>&1; then
  echo "Node.js 20.19 or newer is required for the front end" >&2
  exit 1
fi

if [ -f ui/package-lock.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
