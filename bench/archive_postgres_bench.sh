#!/usr/bin/env bash
# The archive on PostgreSQL against SQLite, as whole processes, on a throw-away server that
# tests/support/pg_test_env.sh starts on this machine (it shares the cores with the indexers):
#   - index -j 1 of DEMOS into an empty PostgreSQL database against the same into an empty
#     SQLite file (target: at most 1.3 x), at the durability each has by default (SQLite's
#     WAL with synchronous=NORMAL; PostgreSQL committing every batch of demos);
#   - two index -j 1 processes over the two halves at once against one over all (target: at
#     most 0.65 x);
#   - players on BIG, a SQLite archive of 10,000 matches (kw_archive_fill), copied into
#     PostgreSQL with `archive copy` (target: 100 ms).
# Runs alternate, A B A B ..., and the medians of the pairs' ratios are printed.
#   bench/archive_postgres_bench.sh BUILD_DIR DEMOS_DIR BIG.db [RUNS]
set -euo pipefail
if [[ -z ${PGHOST:-} ]]; then
    exec "$(dirname "$0")/../tests/support/pg_test_env.sh" "$0" "$@"
fi
build=$1
demos=$2
big=$3
runs=${4:-3}
stats="$build/kettlewick-stats"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.sh"
seconds() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b - a) / 1e9}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a / b}'; }
fresh_database() { psql -q -c "DROP DATABASE IF EXISTS $1" && psql -q -c "CREATE DATABASE $1"; }

# Two halves of the demos, as lists of paths.
mapfile -t all < <(find "$demos" -type f \( -name '*.dem' -o -name '*.dm_*' \) | sort)
half=$((${#all[@]} / 2))
mkdir -p "$work/a" "$work/b"
for ((i = 0; i < ${#all[@]}; i++)); do
    if ((i < half)); then ln -s "$(realpath "${all[i]}")" "$work/a/"; else ln -s "$(realpath "${all[i]}")" "$work/b/"; fi
done

ratios=() ; pg_times=() ; sqlite_times=()
for ((run = 0; run < runs; run++)); do
    fresh_database bench
    start=$(now_ns); "$stats" index -j 1 --no-progress --db postgresql:///bench "$work/a" "$work/b" >/dev/null; end=$(now_ns)
    pg=$(seconds "$start" "$end")
    rm -f "$work/s.db" "$work/s.db-wal" "$work/s.db-shm"
    start=$(now_ns); "$stats" index -j 1 --no-progress --db "$work/s.db" "$work/a" "$work/b" >/dev/null; end=$(now_ns)
    sqlite=$(seconds "$start" "$end")
    pg_times+=("$pg"); sqlite_times+=("$sqlite")
    ratios+=("$(ratio "$pg" "$sqlite")")
done
echo "index -j 1 of ${#all[@]} demos: PostgreSQL $(printf '%s\n' "${pg_times[@]}" | median) s, SQLite $(printf '%s\n' "${sqlite_times[@]}" | median) s, ratio $(printf '%s\n' "${ratios[@]}" | median)"

ratios=(); two_times=()
for ((run = 0; run < runs; run++)); do
    fresh_database bench
    start=$(now_ns)
    "$stats" index -j 1 --no-progress --db postgresql:///bench "$work/a" >/dev/null &
    "$stats" index -j 1 --no-progress --db postgresql:///bench "$work/b" >/dev/null &
    wait
    end=$(now_ns)
    two=$(seconds "$start" "$end")
    two_times+=("$two")
    ratios+=("$(ratio "$two" "${pg_times[run]}")")
done
echo "two index -j 1 over the halves at once: $(printf '%s\n' "${two_times[@]}" | median) s, against one over all: ratio $(printf '%s\n' "${ratios[@]}" | median)"

fresh_database big
"$stats" archive copy "$big" postgresql:///big >/dev/null
times=()
for ((run = 0; run < 7; run++)); do
    start=$(now_ns); "$stats" players --limit 50 --db postgresql:///big >/dev/null; end=$(now_ns)
    times+=("$(seconds "$start" "$end")")
done
echo "players over $(psql -tAc 'SELECT count(*) FROM matches' big) matches on PostgreSQL: $(printf '%s\n' "${times[@]}" | median) s (median of 7)"
times=()
for ((run = 0; run < 7; run++)); do
    start=$(now_ns); "$stats" player Ashfall --db postgresql:///big >/dev/null; end=$(now_ns)
    times+=("$(seconds "$start" "$end")")
done
echo "player Ashfall on PostgreSQL: $(printf '%s\n' "${times[@]}" | median) s (median of 7)"
