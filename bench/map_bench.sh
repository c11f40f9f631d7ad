#!/usr/bin/env bash
# Heatmaps over many matches of one map, as whole processes of `kettlewick-stats map`, on
# both stores (target: at most 200 ms at p95 for 1,000 matches of a map). The archive is
# made by kw_archive_fill from SEEDS ten-minute demos of kwgen's rooms layout, copied into
# 6,000 matches over six maps (about 1,000 each), and copied into a PostgreSQL database of
# a throw-away server (tests/support/pg_test_env.sh). Also the bytes the archive keeps per
# match for a map's drawing: the occupancy and the positions of its obituaries.
#   bench/map_bench.sh [BUILD_DIR] [SEEDS] [MATCHES] [RUNS]
#   defaults: build/default 40 6000 20
set -euo pipefail
if [[ -z ${PGHOST:-} ]]; then
    exec "$(dirname "$0")/../tests/support/pg_test_env.sh" "$0" "$@"
fi
build=$(realpath "${1:-build/default}")
seeds=${2:-40}
matches=${3:-6000}
runs=${4:-20}
stats="$build/kettlewick-stats"
kwgen="$build/tools/kwgen"
fill="$build/bench/kw_archive_fill"
for program in "$stats" "$kwgen" "$fill"; do
    [[ -x $program ]] || { echo "missing $program: build with -DKW_BUILD_BENCH=ON" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.sh"

mkdir -p "$work/demos"
for ((i = 0; i < seeds; i++)); do
    "$kwgen" --layout rooms --seed "$((i + 1))" --seconds 600 --players $((8 + i % 9)) \
        -o "$work/demos/$(printf '2026-02-%02d-200000-m%03d.dem' $((1 + i % 28)) "$i")" >/dev/null
done
"$fill" --seed-demos "$work/demos" --matches "$matches" -o "$work/big.db" >/dev/null
psql -q -c "CREATE DATABASE big"
"$stats" archive copy "$work/big.db" postgresql:///big >/dev/null

# The bytes per match of the new tables, on SQLite (dbstat counts pages' payload).
python3 - "$work/big.db" <<'EOF'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
payload = lambda table: c.execute("SELECT sum(payload) FROM dbstat WHERE name = ?", (table,)).fetchone()[0]
matches = c.execute("SELECT count(*) FROM matches").fetchone()[0]
print(f"per match: occupancy {payload('match_occupancy') // matches} bytes, obituaries (with positions) {payload('obituaries') // matches} bytes")
EOF

p95() { sort -g | awk '{ v[NR] = $1 } END { i = int(NR * 0.95 + 0.999); if (i < 1) i = 1; print v[i] }'; }
map=$("$stats" maps --json --db "$work/big.db" | python3 -c 'import json,sys; m=max(json.load(sys.stdin)["maps"], key=lambda m: m["matches"]); print(m["map"])')
count=$("$stats" maps --json --db "$work/big.db" | python3 -c "import json,sys; print([m['matches'] for m in json.load(sys.stdin)['maps'] if m['map']=='$map'][0])")
player=$("$stats" players --sort kills --limit 1 --json --db "$work/big.db" | python3 -c 'import json,sys; print(json.load(sys.stdin)["players"][0]["name"])')
echo "map $map: $count matches"
for db in "$work/big.db" postgresql:///big; do
    for heat in "--heat kills" "--heat deaths --player $player" "--heat presence" "--heat presence --with $player" "--heat kills --minutes 2-5 --floor 1"; do
        times=()
        for ((run = 0; run < runs; run++)); do
            # shellcheck disable=SC2086
            times+=("$(ms_of "$stats" map "$map" $heat --svg /dev/null --db "$db")")
        done
        printf '%-28s %-40s median %7.1f ms, p95 %7.1f ms\n' "${db##*/}" "$heat" \
            "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${times[@]}" | p95)"
    done
done
