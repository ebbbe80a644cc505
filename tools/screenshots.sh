#!/usr/bin/env bash
# Remakes the pictures of the window in docs/screenshots: the program runs on Qt's offscreen
# platform against the simulated kit, performs a few operator steps and saves what it shows.
#   tools/screenshots.sh            (build directory: build, or BUILD_DIR=...)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCODER_BUILD_TESTS=OFF \
    -DENCODER_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target encoder -j"$jobs" >/dev/null
program="$build/qt/encoder"

out=docs/screenshots
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen

shot() {
  local name=$1
  shift
  "$program" "$@" --screenshot "$out/$name.png" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
  echo "$out/$name.png"
}

# A rotary encoder connected, the live position running.
shot parameters --simulate=rf71 --lang EN --do click:Button2 --do click:Image9 --do wait:1500
# A linear sensor (choosing its family connects it), in Italian.
shot parameters-linear --simulate=twa83n --lang IT --do click:Image9 --do wait:1500
# The service page beside the parameters, after a register listing.
shot service --simulate=rf71 --service --lang EN --do click:Button2 --do click:Button11 \
  --do click:Button10 --do wait:300
# The live view of a turning shaft: position and speed of the last seconds.
shot live-view --simulate=rf71 --lang EN --do click:Button2 --do click:Image9 --do open:LiveView \
  --do wait:6000
