#!/usr/bin/env bash
# Two throw-away PostgreSQL servers at once, as when CI runs beside a developer's tests:
# both start, answer on ports of their own and are dropped.
set -euo pipefail
env_script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in 1 2; do
    KW_ANSWER="$work/answer$run" "$env_script" \
        sh -c 'echo "$(psql -Atc "SELECT 1") $PGPORT" >"$KW_ANSWER" && sleep 3' \
        >"$work/log$run" 2>&1 &
done
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
for run in 1 2; do
    if [[ $(cut -d' ' -f1 "$work/answer$run" 2>/dev/null) != 1 ]]; then
        echo "server $run did not answer:" >&2
        cat "$work/log$run" >&2
        status=1
    fi
done
if [[ $status == 0 && $(cut -d' ' -f2 "$work/answer1") == $(cut -d' ' -f2 "$work/answer2") ]]; then
    echo "both servers on one port" >&2
    status=1
fi
exit $status
