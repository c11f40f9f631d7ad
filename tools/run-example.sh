#!/usr/bin/env bash
# Builds kettlewick and runs it on the demo that ships in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
log=$(mktemp)
if ! { cmake --preset default && cmake --build --preset default --target kettlewick; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-example: the build failed (output above)" >&2
    exit 1
fi
rm -f "$log"
./build/default/kettlewick examples/match.dem
