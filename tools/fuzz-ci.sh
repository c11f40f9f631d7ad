#!/usr/bin/env bash
# Bounded fuzzing pass for CI: builds the fuzz preset (clang, ASan+UBSan, libFuzzer),
# writes the seed corpus, replays the seeds and the regression fixtures, then fuzzes for
# a fixed time. Exits non-zero on any crash, sanitizer report, leak, timeout or OOM.
#
#   tools/fuzz-ci.sh                  about three minutes of fuzzing
#   KW_FUZZ_SECONDS=600 tools/fuzz-ci.sh
#
# The evolving corpus stays in build/fuzz/fuzz-ci/corpus between runs (cache it in CI);
# findings are written to build/fuzz/fuzz-ci/artifacts.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${KW_FUZZ_SECONDS:-180}
build=build/fuzz
work=$build/fuzz-ci
fuzzer=$build/fuzz/demo_fuzzer

tools/setup.sh --fuzz
cmake --preset fuzz
cmake --build --preset fuzz

rm -rf "$work/seeds" "$work/artifacts"
mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
"$build/fuzz/kw_make_corpus" "$work/seeds"
cp tests/app/fuzz_regressions/*.dem "$work/seeds/"

# Every sanitizer report is fatal; leaks are checked at the end of each run.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

common=(-timeout=1 -rss_limit_mb=2048 -max_len=20000 -artifact_prefix="$work/artifacts/")

echo "== replaying seeds and regression fixtures"
if ! "$fuzzer" "${common[@]}" "$work"/seeds/*; then
    echo "fuzz-ci: FAILED: a seed or regression fixture breaks the program" >&2
    exit 1
fi

echo "== fuzzing for ${seconds}s"
status=0
"$fuzzer" "${common[@]}" -max_total_time="$seconds" -dict=fuzz/demo.dict \
    -print_final_stats=1 "$work/corpus" "$work/seeds" || status=$?

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    echo "fuzz-ci: FAILED (status $status); findings:" >&2
    ls -l "$work/artifacts" >&2
    echo "Reproduce with: $fuzzer <file>; add it to tests/app/fuzz_regressions (fuzz/README.md)." >&2
    exit 1
fi
echo "fuzz-ci: no findings"
