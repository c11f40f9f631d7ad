#!/usr/bin/env bash
# The leaderboard through nginx, as a public site serves it: requests a second on
# /api/players?limit=50 and /players from 8 clients at once (keep-alive, 10 s each), with
# the shipped nginx site file and proxy settings, nginx's cache of answers on (as shipped)
# and off (the server's own speed), on an archive of MATCHES matches made by kw_archive_fill.
# The shipped per-address limit of 10 requests a second is taken out: every client here is
# one loopback address.
#   bench/site_nginx_bench.sh [BUILD_DIR] [MATCHES] [SECONDS]
set -euo pipefail
build=${1:-build/default}
matches=${2:-10000}
seconds=${3:-10}
source=$(cd "$(dirname "$0")/.." && pwd)
stats="$build/kettlewick-stats"
for program in "$stats" "$build/tools/kwgen" "$build/bench/kw_archive_fill" /usr/sbin/nginx; do
    [[ -x $program ]] || { echo "missing $program" >&2; exit 2; }
done
work=$(mktemp -d)
chmod 711 "$work"  # nginx's workers (nobody) keep their cache in it
server= nginx=
cleanup() {
    [[ -n $nginx ]] && kill "$nginx" 2>/dev/null && wait "$nginx" 2>/dev/null
    [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
    return 0
}
trap cleanup EXIT

mkdir "$work/demos"
for seed in $(seq 1 20); do
    "$build/tools/kwgen" --seed "$seed" --seconds 120 --players $((6 + seed % 10)) \
        -o "$work/demos/d$seed.dem" >/dev/null
done
"$build/bench/kw_archive_fill" --seed-demos "$work/demos" --matches "$matches" \
    -o "$work/site.db" 2>/dev/null
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
backend=$(free_port)
"$stats" serve --db "$work/site.db" --listen "127.0.0.1:$backend" 2>/dev/null &
server=$!

# Requests a second from 8 keep-alive clients on each path for $seconds.
rate() {
    python3 - "$1" "$2" "$seconds" <<'PY'
import http.client, sys, threading, time
port, path, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
stop, counts = time.monotonic() + seconds, []
def client():
    n, connection = 0, http.client.HTTPConnection("127.0.0.1", port)
    while time.monotonic() < stop:
        connection.request("GET", path)
        response = connection.getresponse()
        response.read()
        assert response.status == 200, response.status
        n += 1
    counts.append(n)
threads = [threading.Thread(target=client) for _ in range(8)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print(f"{sum(counts) / seconds:.0f}")
PY
}

for cache in off on; do
    front=$(free_port)
    sed "s/127.0.0.1:8080/127.0.0.1:$backend/" "$source/packaging/site/kettlewick-proxy.conf" \
        >"$work/proxy.conf"
    site=$(sed -e "s/listen 80;/listen 127.0.0.1:$front;/" -e "/listen \[::\]:80;/d" \
               -e "s#/etc/nginx/snippets/kettlewick-proxy.conf#$work/proxy.conf#" \
               -e "s#/var/lib/nginx/kettlewick-cache#$work/nginx-cache#" \
               -e "/limit_req /d" "$source/packaging/site/kettlewick-site.nginx")
    [[ $cache == off ]] && site=$(sed -e "/proxy_cache /d" <<<"$site")
    temps=""
    for name in client_body proxy fastcgi uwsgi scgi; do
        temps+="${name}_temp_path $work/nginx-$name; "
    done
    cat >"$work/nginx.conf" <<CONF
daemon off; worker_processes 1; pid $work/nginx.pid; error_log $work/nginx.log;
events { worker_connections 256; }
http { access_log off; $temps
$site
}
CONF
    /usr/sbin/nginx -c "$work/nginx.conf" -p "$work" &
    nginx=$!
    for ((i = 0; i < 100; i++)); do
        curl -sf "http://127.0.0.1:$front/api/openapi.json" >/dev/null && break
        sleep 0.1
    done
    for path in "/api/players?limit=50" "/players"; do
        printf 'nginx cache %s, %s: %s requests a second\n' "$cache" "$path" "$(rate "$front" "$path")"
    done
    kill "$nginx"; wait "$nginx" 2>/dev/null || true
    nginx=
done
printf 'without nginx, /api/players?limit=50: %s requests a second\n' "$(rate "$backend" "/api/players?limit=50")"
