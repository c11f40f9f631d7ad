#!/usr/bin/env bash
# Builds kettlewick and runs it on the demo that ships in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kettlewick >/dev/null
./build/default/kettlewick examples/match.dem
