#!/usr/bin/env bash
# Units per hour of a production line on 1, 2 and 4 simulated kits in real time (--real-time: the
# simulated kit takes the line time a real kit needs), and the host CPU each unit costs.
#   bench/line_bench.sh BUILD_DIR [UNITS_PER_KIT] [REPEAT]
# Each unit connects and reads every parameter (about 3.2 s of line time on RF71); each site works
# UNITS_PER_KIT units (default 3). The figures are medians of REPEAT runs (default 3). BUILD_DIR
# holds an optimised encoder-cli:
#   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DENCODER_BUILD_TESTS=OFF
#   cmake --build build-bench --target encoder-cli -j2 && bench/line_bench.sh build-bench
set -eu
build=${1:?usage: line_bench.sh BUILD_DIR [UNITS_PER_KIT] [REPEAT]}
per_kit=${2:-3}
repeat=${3:-3}
cli="$build/cli/encoder-cli"
[ -x "$cli" ] || { echo "line_bench: $cli not built" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '| Kits | Units | Wall time | Units per hour | vs 1 kit | Host CPU per unit |\n'
printf '|---:|---:|---:|---:|---:|---:|\n'
base=""
for kits in 1 2 4; do
  units=$((kits * per_kit))
  : >"$out/wall"
  : >"$out/cpu"
  i=0
  while [ "$i" -lt "$repeat" ]; do
    # Wall time and the program's CPU time (user and system), in seconds, of one run.
    TIMEFORMAT='%3R %3U %3S'
    { time "$cli" --simulate rf71 --real-time --batch --sim-kits "$kits" --sim-units "$units" \
        connect read >"$out/lines" 2>/dev/null; } 2>"$out/time"
    grep -q "passed $units, failed 0" "$out/lines" || { cat "$out/lines" >&2; exit 1; }
    read -r wall user sys <"$out/time"
    echo "$wall" >>"$out/wall"
    echo "$user $sys $units" | awk '{ printf "%.2f\n", ($1 + $2) * 1000 / $3 }' >>"$out/cpu"
    i=$((i + 1))
  done
  wall=$(median <"$out/wall")
  cpu=$(median <"$out/cpu")
  rate=$(echo "$units $wall" | awk '{ printf "%.0f", $1 * 3600 / $2 }')
  [ -n "$base" ] || base=$rate
  ratio=$(echo "$rate $base" | awk '{ printf "%.2f", $1 / $2 }')
  printf '| %d | %d | %.2f s | %s | %s× | %s ms |\n' "$kits" "$units" "$wall" "$rate" "$ratio" "$cpu"
done
