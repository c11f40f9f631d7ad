#!/usr/bin/env bash
# The site's costs on an archive of MATCHES matches made by kw_archive_fill: the leaderboard
# page (/players, 50 rows) and a player's page each against the command's own time for the
# same query, as a whole process (target: the page within 20 ms of the command); a
# two-minute demo uploaded until its match page is served (target: at most 1 s); and
# requests per second on /api/players with 8 clients at once for 10 s.
#
# Pages are timed by curl from request to last byte over loopback, commands from start to
# exit, in turn (A B A B ...); medians are quoted. A measurement, not a test: on a shared
# machine the figures move by 10 % or more.
#   bench/site_bench.sh [BUILD_DIR] [MATCHES] [RUNS]
#   defaults: build/default 10000 15; KW_BENCH_DIR=DIR keeps the archive there
set -euo pipefail
build=${1:-build/default}
matches=${2:-10000}
runs=${3:-15}
stats="$build/kettlewick-stats"
kwgen="$build/tools/kwgen"
fill="$build/bench/kw_archive_fill"
for program in "$stats" "$kwgen" "$fill"; do
    [[ -x $program ]] || { echo "missing $program: build with -DKW_BUILD_BENCH=ON" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }

if [[ -n ${KW_BENCH_DIR:-} ]]; then
    work=$KW_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
fi
server=
cleanup() {
    [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    [[ -z ${KW_BENCH_DIR:-} ]] && rm -rf "$work"
    return 0
}
trap cleanup EXIT

# The archive: 20 two-minute matches, copied under made-up hashes, dates and names.
big="$work/site.db"
if [[ ! -e $big ]]; then
    mkdir -p "$work/seed"
    for ((i = 1; i <= 20; i++)); do
        "$kwgen" --seed "$i" --seconds 120 --players $((6 + i % 11)) -o "$work/seed/s$i.dem" >/dev/null
    done
    "$fill" --seed-demos "$work/seed" --matches "$matches" -o "$big" >/dev/null
fi
rm -rf "$work/demos"
echo bench-token >"$work/token"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$stats" serve --db "$big" --listen "127.0.0.1:$port" --upload-token-file "$work/token" \
    --demo-dir "$work/demos" 2>"$work/serve.log" &
server=$!
site="http://127.0.0.1:$port"
for ((i = 0; i < 100; i++)); do curl -sf "$site/api/openapi.json" >/dev/null && break; sleep 0.1; done

source "$(dirname "$0")/timing.sh"
ms_of_page() { curl -s -o /dev/null -w '%{time_total}\n' "$1" | awk '{ printf "%.3f\n", $1 * 1000 }'; }

name=$("$stats" players --db "$big" --sort demos --limit 1 --csv | sed -n 2p | cut -d, -f1)
encoded=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$name")
: >"$work/board_cmd"; : >"$work/board_page"; : >"$work/player_cmd"; : >"$work/player_page"; : >"$work/api"
ms_of_page "$site/players" >/dev/null
for ((run = 0; run < runs; run++)); do
    ms_of "$stats" players --db "$big" --limit 50 >>"$work/board_cmd"
    ms_of_page "$site/players" >>"$work/board_page"
    ms_of "$stats" player --db "$big" "$name" >>"$work/player_cmd"
    ms_of_page "$site/player/$encoded" >>"$work/player_page"
    ms_of_page "$site/api/players?limit=50" >>"$work/api"
done

# A two-minute demo, new to the archive, from the upload to its match page.
: >"$work/upload"
for ((run = 0; run < 5; run++)); do
    "$kwgen" --seed $((1000 + run)) --seconds 120 --players 12 -o "$work/up.dem" >/dev/null
    start=$(now_ns)
    id=$(curl -s -H "Authorization: Bearer bench-token" -H "Content-Type: application/octet-stream" \
        --data-binary "@$work/up.dem" "$site/api/demos?name=up$run.dem" |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')
    until curl -s "$site/api/uploads/$id" | grep -q '"state": "played"'; do sleep 0.01; done
    hash=$(curl -s "$site/api/uploads/$id" | python3 -c 'import json, sys; print(json.load(sys.stdin)["hash"])')
    curl -sf -o /dev/null "$site/match/$hash"
    end=$(now_ns)
    echo "scale=3; ($end - $start) / 1000000" | bc -l >>"$work/upload"
done

# 8 clients asking /api/players at once for 10 s.
rate=$(python3 - "$port" <<'EOF'
import http.client, sys, threading, time
port, stop, counts = int(sys.argv[1]), time.monotonic() + 10, []
def client():
    n = 0
    while time.monotonic() < stop:
        connection = http.client.HTTPConnection("127.0.0.1", port)
        connection.request("GET", "/api/players")
        response = connection.getresponse()
        response.read()
        assert response.status == 200, response.status
        connection.close()
        n += 1
    counts.append(n)
threads = [threading.Thread(target=client) for _ in range(8)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print(f"{sum(counts) / 10:.1f}")
EOF
)

players=$("$stats" players --db "$big" --json --limit 0 | python3 -c 'import json, sys; print(json.load(sys.stdin)["total"])')
printf 'archive: %d matches, %d players\n' "$matches" "$players"
printf 'leaderboard: command %s ms, /players page %s ms, /api/players?limit=50 %s ms (medians of %d)\n' \
    "$(median <"$work/board_cmd")" "$(median <"$work/board_page")" "$(median <"$work/api")" "$runs"
printf 'player %s: command %s ms, page %s ms\n' "$name" "$(median <"$work/player_cmd")" "$(median <"$work/player_page")"
printf 'upload of a two-minute demo to its match page: median %s ms (target at most 1000 ms)\n' \
    "$(median <"$work/upload")"
printf '/api/players (every player), 8 clients for 10 s: %s requests a second\n' "$rate"
