#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds, and starts the tool or runs the tests.
#   tools/dev.sh start [OPTIONS]  build and start the tool (on the simulated kit when no kit is attached)
#   tools/dev.sh test             build with the sanitizers and run the whole test suite
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libqt6svg6-dev qt6-svg-dev libftdi1-dev libusb-1.0-0-dev xvfb xauth
          fonts-dejavu-core)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)
cmd=${1:-start}
shift || true
case "$cmd" in
  start)
    install_missing
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$jobs"
    if [ -x build/ui/qt/encoder ]; then
      args=("$@")
      # Unless a driver is named, start on the simulated kit so the tool can be tried at once.
      case " ${args[*]} " in
        *" --simulate"* | *" --driver"*) ;;
        *) args=(--simulate "${args[@]}") ;;
      esac
      if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: starting under Xvfb (screenshots: tools/screenshots.sh)"
        exec xvfb-run -a build/ui/qt/encoder "${args[@]}"
      fi
      exec build/ui/qt/encoder "${args[@]}"
    fi
    exec build/cli/encoder-cli --simulate rf71 "$@"
    ;;
  test)
    install_missing
    cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DENCODER_SANITIZE=ON -DENCODER_WERROR=ON >/dev/null
    cmake --build build-test -j"$jobs"
    cd build-test
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600
    ;;
  *)
    echo "usage: tools/dev.sh start [OPTIONS] | tools/dev.sh test" >&2
    exit 2
    ;;
esac
