#!/bin/bash
# Wall time of each operation through the real libusb and libftdi1 on the emulated kit, against
# its floor (the same operation on the simulated kit's virtual clock: its waits and line time),
# and the host CPU the whole run costs (encoder-usb-kit with its emulator, and encoder-cli).
#   tests/usbkit/usb_bench.sh BUILD_DIR [REPEAT]
# BUILD_DIR holds encoder-cli and encoder-usb-kit (an optimised build gives the CPU figures that
# count; a sanitizer build runs several times slower on the host). Not a test: it takes minutes.
set -euo pipefail
build=$(realpath "${1:?usage: usb_bench.sh BUILD_DIR [REPEAT]}")
repeat=${2:-3}
cli=$build/cli/encoder-cli
kit=$build/tests/usbkit/encoder-usb-kit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# name|encoder-cli options|actions (after connect); the last action is the one measured.
operations=(
  "connect||"
  "set resolution 1024||set resolution 1024"
  "read||read"
  "register listing (dump)|--service|dump"
  "configuration run|--service|configure"
  "calibration run|--service --record-file rec.txt|calibrate 12345678"
)

# Seconds of the last action in a run log, and of the connect action.
seconds_of() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
want = sys.argv[2]
print(next(l["seconds"] for l in reversed(lines) if l.get("action", "") == want))
EOF
}

# CPU seconds (user + system) of a command and everything it started.
cpu_of() {
  /usr/bin/time -f "%U %S" -o cpu.txt "$@" > /dev/null 2> err.txt || cat err.txt >&2
  awk '{ printf "%.3f", $1 + $2 }' cpu.txt
}

printf "| Operation (RF71) | Through USB | Floor | Above floor | Host CPU |\n"
printf "|---|---:|---:|---:|---:|\n"
for op in "${operations[@]}"; do
  IFS='|' read -r name options actions <<< "$op"
  measured=${actions:-connect}
  best_usb=""
  best_cpu=""
  for ((i = 0; i < repeat; i++)); do
    rm -f usb.jsonl sim.jsonl
    # shellcheck disable=SC2086
    cpu=$(cpu_of "$kit" --simulate rf71 --power-cycle-on-enter -- \
          "$cli" --driver libftdi --log usb.jsonl $options connect $actions <<< $'\n\n')
    # shellcheck disable=SC2086
    base=$(cpu_of "$kit" --simulate rf71 -- "$cli" --driver libftdi $options)
    usb=$(seconds_of usb.jsonl "$measured")
    cpu=$(awk -v a="$cpu" -v b="$base" 'BEGIN { printf "%.3f", (a > b ? a - b : 0) }')
    if [[ -z $best_usb ]] || awk -v a="$usb" -v b="$best_usb" 'BEGIN { exit !(a < b) }'; then
      best_usb=$usb
      best_cpu=$cpu
    fi
  done
  # shellcheck disable=SC2086
  "$cli" --simulate rf71 --log sim.jsonl $options connect $actions > /dev/null
  floor=$(seconds_of sim.jsonl "$measured")
  awk -v n="$name" -v u="$best_usb" -v f="$floor" -v c="$best_cpu" 'BEGIN {
    printf "| %s | %.1f ms | %.1f ms | %.1f ms (%.1f %%) | %.0f ms |\n",
           n, u * 1000, f * 1000, (u - f) * 1000, (f > 0 ? (u - f) / f * 100 : 0), c * 1000 }'
done
