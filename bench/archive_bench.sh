#!/usr/bin/env bash
# The archive's costs, as whole processes: indexing DEMOS two-minute demos into an empty
# archive against `summary` of the same files (target: index at most 1.15 x summary),
# indexing them again with nothing changed (target: at most 1 s for 1,000 demos), the
# `players` leaderboard and one `player` profile on an archive of MATCHES matches made by
# kw_archive_fill (targets: 100 ms and 50 ms), the archive's size per match of two and of
# thirty minutes, and whether the processor has SHA instructions (the store hashes demos
# with libcrypto's SHA-256, which uses them when present).
#
# Each comparison runs its two commands in turn, A B A B ..., and takes the ratio pair by
# pair, so that a machine whose speed drifts still gives a fair ratio; medians are quoted.
# A measurement, not a test: on a shared machine the figures move by 10 % or more.
#   bench/archive_bench.sh [BUILD_DIR] [DEMOS] [MATCHES] [RUNS]
#   defaults: build/default 1000 10000 5; KW_BENCH_DIR=DIR keeps the demos and archives there
set -euo pipefail
build=${1:-build/default}
demos=${2:-1000}
matches=${3:-10000}
runs=${4:-5}
jobs=2
stats="$build/kettlewick-stats"
kwgen="$build/tools/kwgen"
fill="$build/bench/kw_archive_fill"
for program in "$stats" "$kwgen" "$fill"; do
    [[ -x $program ]] || { echo "missing $program: build with -DKW_BUILD_BENCH=ON" >&2; exit 2; }
done

if [[ -n ${KW_BENCH_DIR:-} ]]; then
    work=$KW_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# Two-minute matches of varied modifications, player counts and seeds, named with a date
# (so that the dates of the archive do not depend on when the files were written).
mods=(etpro jaymod silent etpub)
mkdir -p "$work/demos"
if [[ ! -e $work/demos/.done ]]; then
    for ((i = 0; i < demos; i++)); do
        day=$((1 + i % 28))
        name=$(printf '2026-02-%02d-%02d%02d00-match_%04d.dem' "$day" $((12 + i % 10)) $((i % 60)) "$i")
        "$kwgen" --mod "${mods[i % 4]}" --seed "$((i + 1))" --seconds 120 \
            --players $((6 + i % 11)) -o "$work/demos/$name" >/dev/null
    done
    touch "$work/demos/.done"
fi

source "$(dirname "$0")/timing.sh"

archive="$work/index.db"
index_run() {
    rm -f "$archive" "$archive-wal" "$archive-shm"
    seconds_of "$stats" index --no-progress -j "$jobs" --timezone UTC --db "$archive" "$work/demos"
}

# 1. index into an empty archive, paired with summary over the same files (one warm-up of
# each first, so that both read the files from the page cache).
index_run >/dev/null
seconds_of "$stats" summary --no-progress -j "$jobs" "$work/demos" >/dev/null
: >"$work/index.txt"; : >"$work/summary.txt"; : >"$work/ratio.txt"
for ((run = 0; run < runs; run++)); do
    a=$(index_run)
    b=$(seconds_of "$stats" summary --no-progress -j "$jobs" "$work/demos")
    echo "$a" >>"$work/index.txt"
    echo "$b" >>"$work/summary.txt"
    echo "scale=6; $a / $b" | bc -l >>"$work/ratio.txt"
done

# 2. index again with nothing changed.
: >"$work/again.txt"
for ((run = 0; run < runs; run++)); do
    seconds_of "$stats" index --no-progress -j "$jobs" --db "$archive" "$work/demos" >>"$work/again.txt"
done

# 3. queries on a large archive, seeded with the matches just indexed.
big="$work/big.db"
if [[ ! -e $big ]]; then
    "$fill" --seed-archive "$archive" --matches "$matches" -o "$big"
fi
name=$("$stats" players --db "$big" --sort demos --limit 1 --csv | sed -n 2p | cut -d, -f1)
: >"$work/players.txt"; : >"$work/player.txt"
seconds_of "$stats" players --db "$big" >/dev/null
for ((run = 0; run < runs; run++)); do
    seconds_of "$stats" players --db "$big" >>"$work/players.txt"
    seconds_of "$stats" player --db "$big" "$name" >>"$work/player.txt"
done

# 4. size per match: a compact copy of an archive (archive backup) less that of an empty one.
compact_size() {
    rm -f "$work/copy.db"
    "$stats" archive backup --db "$1" "$work/copy.db" >/dev/null
    stat -c %s "$work/copy.db"
}
mkdir -p "$work/none" "$work/long"
rm -f "$work/empty.db"*
"$stats" index --no-progress --db "$work/empty.db" "$work/none" >/dev/null
empty=$(compact_size "$work/empty.db")
short=$(compact_size "$archive")
for seed in 1 2 3; do
    [[ -e $work/long/long_$seed.dem ]] ||
        "$kwgen" --seconds 1800 --players 20 --seed "$seed" -o "$work/long/long_$seed.dem" >/dev/null
done
rm -f "$work/long.db"*
"$stats" index --no-progress -j "$jobs" --db "$work/long.db" "$work/long" >/dev/null
long=$(compact_size "$work/long.db")
demo_bytes=$(du -sb "$work/demos" | cut -f1)
long_bytes=$(du -sb "$work/long" | cut -f1)

ms() { echo "scale=1; $1 * 1000 / 1" | bc -l; }
printf '%d two-minute demos (%d MB), %d cores, load %s, %d runs each\n' "$demos" \
    $((demo_bytes / 1000000)) "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$runs"
printf 'index into an empty archive: median %.2f s; summary -j %d: median %.2f s\n' \
    "$(median <"$work/index.txt")" "$jobs" "$(median <"$work/summary.txt")"
printf 'index / summary, median of the paired ratios: %.3f (target at most 1.15)\n' \
    "$(median <"$work/ratio.txt")"
printf 'index again, nothing changed: median %.3f s (target at most 1 s for 1,000 demos)\n' \
    "$(median <"$work/again.txt")"
printf 'players over %d matches: median %s ms (target at most 100 ms)\n' "$matches" \
    "$(ms "$(median <"$work/players.txt")")"
printf 'player %s: median %s ms (target at most 50 ms)\n' "$name" "$(ms "$(median <"$work/player.txt")")"
printf 'size per two-minute match: %d bytes (demo %d bytes)\n' $(((short - empty) / demos)) \
    $((demo_bytes / demos))
printf 'size per 30-minute 20-player match: %d bytes (demo %d bytes)\n' $(((long - empty) / 3)) \
    $((long_bytes / 3))
if grep -qw sha_ni /proc/cpuinfo; then
    echo 'SHA instructions: yes (sha_ni)'
else
    echo 'SHA instructions: no (SHA-256 in general-purpose instructions)'
fi
