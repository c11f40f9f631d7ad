#!/usr/bin/env bash
# Builds both deliverables and runs every test: the release suite (64-bit, with the
# 32-bit cross-build checks), then the WebAssembly build with its tests against the
# release build's kettlewick-stats (the JavaScript module in Node, the page in headless
# chromium), then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the tests that play demos in parallel under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --workflow --preset default
cmake --workflow --preset wasm
cmake --workflow --preset asan
cmake --workflow --preset tsan
