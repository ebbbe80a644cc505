#!/bin/sh
# Peak memory of 10 simulated seconds against 4 simulated hours of the position monitor, for the
# window (with the live view open) and for encoder-cli, on the simulated kit and the virtual clock.
# Each run is a process of its own; the figure is its peak resident set size.
#   bench/memory_bench.sh BUILD_DIR
set -eu
build=${1:-build-bench}
long=14400
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
printf '%-34s %12s %12s %8s\n' "program" "10 s KiB" "4 h KiB" "ratio"
w10=$(QT_QPA_PLATFORM=offscreen peak "$build/bench/window_memory_bench" 10)
w4h=$(QT_QPA_PLATFORM=offscreen peak "$build/bench/window_memory_bench" $long)
printf '%-34s %12s %12s %8s\n' "window, monitor and live view" "$w10" "$w4h" \
  "$(awk "BEGIN{printf \"%.2f\", $w4h/$w10}")"
c10=$(peak "$build/cli/encoder-cli" --simulate rf71 connect position 10000)
c4h=$(peak "$build/cli/encoder-cli" --simulate rf71 connect position $((long * 1000)))
printf '%-34s %12s %12s %8s\n' "encoder-cli position" "$c10" "$c4h" \
  "$(awk "BEGIN{printf \"%.2f\", $c4h/$c10}")"
