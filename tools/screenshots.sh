#!/usr/bin/env bash
# Remakes the pictures of the window in docs/screenshots on a real X server: the program runs
# under Xvfb (Qt's xcb platform) against the simulated kit, performs a few operator steps, and
# each picture is the server's own picture of the window, as an operator's screen shows it.
#   tools/screenshots.sh            (build directory: build, or BUILD_DIR=...)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# One X server for all the pictures, started here unless this already runs under it.
if [ -z "${ENCODER_SCREENSHOT_SERVER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (package xvfb)" >&2; exit 1; }
  export ENCODER_SCREENSHOT_SERVER=1
  exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$@"
fi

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
export QT_QPA_PLATFORM=xcb
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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
# The verify report after applying a set that differs in four parameters.
cat >"$scratch/set.json" <<'SET'
{"format": "encoder-parameter-set", "version": 1, "family": "rf71", "resolution": 2048,
 "direction": "inverted", "index_length": "180", "speed": {"text": "2929rpm (100KHz)", "index": 0}}
SET
shot verify-report --simulate=rf71 --lang EN --do click:Button2 --do "menu:apply-set=$scratch/set.json"
# The production page: two simulated kits in real time, two scanned units, the second one faulty.
shot production --simulate=rf71 --lang EN --sim-kits 2 --sim-fault-unit 2:refuse-write=0x8046 \
  --sim-swap-ms 500 --do production:open --do "production:set-file=$scratch/set.json" \
  --do "production:store=$scratch/results.db" --do production:scanner --do production:start \
  --do production:scan=SN0001 --do production:scan=SN0002 --do wait:25000
# A failure: the encoder does not answer, and the reason shows at the window's foot.
shot failure --simulate=rf71 --lang EN --sim-fault silent --do click:Button2
