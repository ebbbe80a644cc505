#!/bin/sh
# How soon the window is on the screen, against a bare Qt window of its size: both programs are
# started in turns on one virtual X server (Xvfb) and watched from outside, as another client.
#
#   bench/first_paint_bench.sh [BUILD_DIR] [REPEAT]
set -eu
build=${1:-build-bench}
repeat=${2:-15}
cmake --build "$build" --target first_paint_bench -j2 >/dev/null
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/first_paint_bench" --repeat "$repeat"
