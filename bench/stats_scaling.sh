#!/usr/bin/env bash
# How kettlewick-stats summary scales with threads: generates a folder of demos with kwgen,
# times `summary -j 1` and `summary -j N` on it (best of a few runs each) and prints the
# speed-up. A measurement, not a test: run it on an idle machine. The target is a speed-up
# of at least 1.8 with -j 2 on two cores.
#   bench/stats_scaling.sh [BUILD_DIR] [DEMOS] [JOBS]     defaults: build/default 300 2
set -euo pipefail
build=${1:-build/default}
demos=${2:-300}
jobs=${3:-2}
runs=3

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mods=(etpro jaymod silent etpub)
for ((i = 0; i < demos; i++)); do
    "$build/tools/kwgen" --mod "${mods[i % 4]}" --seed "$((i + 1))" --seconds 120 --players 12 \
        -o "$folder/match_$i.dem"
done
megabytes=$(du -sm "$folder" | cut -f1)

best_seconds() {
    local best=""
    for ((run = 0; run < runs; run++)); do
        local start end took
        start=$(date +%s.%N)
        "$build/kettlewick-stats" summary --no-progress -j "$1" "$folder" >/dev/null
        end=$(date +%s.%N)
        took=$(echo "$end - $start" | bc -l)
        if [[ -z $best ]] || (($(echo "$took < $best" | bc -l))); then best=$took; fi
    done
    echo "$best"
}

one=$(best_seconds 1)
many=$(best_seconds "$jobs")
speedup=$(echo "$one / $many" | bc -l)
printf '%d demos, %d MB, %d cores\n' "$demos" "$megabytes" "$(nproc)"
printf -- '-j 1:  %.3f s\n-j %d:  %.3f s\nspeed-up: %.2fx (target at least 1.8 with -j 2 on two cores)\n' \
    "$one" "$jobs" "$many" "$speedup"
