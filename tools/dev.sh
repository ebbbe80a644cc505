#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds, and starts the tool or runs the tests.
#   tools/dev.sh start [OPTIONS]  build and start the tool (on the simulated kit unless a driver is named)
#   tools/dev.sh test             build with the sanitizers and run the whole test suite
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# Real package names only: a virtual package (libqt6svg6-dev) never shows as installed, so naming
# one would send every start to the network.
start_packages=(cmake g++ make pkg-config ccache libftdi1-dev libusb-1.0-0-dev
                qt6-base-dev qt6-svg-dev qt6-charts-dev qt6-translations-l10n
                libcli11-dev nlohmann-json3-dev libsqlite3-dev libpq-dev xvfb xauth fonts-dejavu-core)
# The tests also build the package and run lintian on it, and use tshark and help2man.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev dpkg-dev file lintian help2man tshark python3-jsonschema x11-utils appstream umockdev libumockdev-dev postgresql)

# Installs those of the given packages that are not installed; with all of them there, no package
# manager runs and no network is needed.
install_missing() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "No dpkg here: install by hand what the build needs (Debian names): $*" >&2
    return 0
  fi
  local installed missing=()
  installed=" $(dpkg-query -W -f='${db:Status-Status}=${Package} ' "$@" 2>/dev/null || true)"
  for p in "$@"; do
    [[ $installed == *" installed=$p "* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [[ " ${missing[*]} " == *" tshark "* ]]; then
    # Capturing needs no setuid helper here; answer wireshark's question before it is asked.
    echo "wireshark-common wireshark-common/install-setuid boolean false" |
      $sudo debconf-set-selections
  fi
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)
cmd=${1:-start}
shift || true
case "$cmd" in
  start)
    install_missing "${start_packages[@]}"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCODER_BUILD_TESTS=OFF \
      -DENCODER_BUILD_BENCH=OFF >/dev/null
    # Only the program that starts: the window, or encoder-cli in a build without Qt.
    if [ -d build/qt ]; then
      cmake --build build --target encoder -j"$jobs"
      args=("$@")
      # Unless a driver is named, start on the simulated kit so the tool can be tried at once.
      case " ${args[*]} " in
        *" --simulate"* | *" --driver"*) ;;
        *) args=(--simulate "${args[@]}") ;;
      esac
      if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: starting under Xvfb (screenshots: tools/screenshots.sh)"
        exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" build/qt/encoder "${args[@]}"
      fi
      exec build/qt/encoder "${args[@]}"
    fi
    cmake --build build --target encoder-cli -j"$jobs"
    exec build/cli/encoder-cli --simulate rf71 "$@"
    ;;
  test)
    install_missing "${start_packages[@]}" "${test_packages[@]}"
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
