#!/usr/bin/env bash
# Bounded fuzzing pass for CI: builds the fuzz preset (clang, ASan+UBSan, libFuzzer),
# writes the seed corpus, replays the seeds and the regression fixtures through both
# targets, then fuzzes each for its share of a fixed time: demo_fuzzer (the demo reader)
# and writers_fuzzer (JSON, CSV and HTML of what plays, checked). Exits non-zero on any
# crash, sanitizer report, failed writer check, leak, timeout or OOM.
#
#   tools/fuzz-ci.sh                  about three minutes of fuzzing in all
#   KW_FUZZ_SECONDS=600 tools/fuzz-ci.sh
#
# The evolving corpora stay in build/fuzz/fuzz-ci/corpus (demo_fuzzer) and
# build/fuzz/fuzz-ci/corpus-writers between runs (cache them in CI); findings are
# written to build/fuzz/fuzz-ci/artifacts.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${KW_FUZZ_SECONDS:-180}
build=build/fuzz
work=$build/fuzz-ci
# Each target with its corpus and its share of the time: half each, at least a second
# (-max_total_time=0 would mean no limit).
targets=(demo_fuzzer writers_fuzzer)
declare -A corpus=([demo_fuzzer]=corpus [writers_fuzzer]=corpus-writers)
# A full registry's page (256 players, a megabyte) takes about a second under the
# sanitizers: the writers get more time per input than the reader.
declare -A timeout=([demo_fuzzer]=1 [writers_fuzzer]=3)
half=$((seconds / 2 > 0 ? seconds / 2 : 1))
declare -A share=([demo_fuzzer]=$half [writers_fuzzer]=$((seconds - half > 0 ? seconds - half : 1)))

tools/setup.sh --fuzz
cmake --preset fuzz
cmake --build --preset fuzz

rm -rf "$work/seeds" "$work/artifacts"
mkdir -p "$work/seeds" "$work/corpus" "$work/corpus-writers" "$work/artifacts"
"$build/fuzz/kw_make_corpus" "$work/seeds"
cp tests/app/fuzz_regressions/*.dem "$work/seeds/"

# Every sanitizer report is fatal; leaks are checked at the end of each run.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

common=(-rss_limit_mb=2048 -max_len=20000 -artifact_prefix="$work/artifacts/")

for target in "${targets[@]}"; do
    echo "== $target: replaying seeds and regression fixtures"
    if ! "$build/fuzz/$target" "${common[@]}" -timeout="${timeout[$target]}" \
        "$work"/seeds/*; then
        echo "fuzz-ci: FAILED: a seed or regression fixture breaks $target" >&2
        exit 1
    fi
done

status=0
for target in "${targets[@]}"; do
    echo "== $target: fuzzing for ${share[$target]}s"
    "$build/fuzz/$target" "${common[@]}" -timeout="${timeout[$target]}" \
        -max_total_time="${share[$target]}" \
        -dict=fuzz/demo.dict -print_final_stats=1 "$work/${corpus[$target]}" "$work/seeds" ||
        status=$?
    [ "$status" -eq 0 ] || break
done

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    echo "fuzz-ci: FAILED (status $status); findings:" >&2
    ls -l "$work/artifacts" >&2
    echo "Reproduce with: $build/fuzz/$target <file>; add it to the regression fixtures" \
        "(fuzz/README.md)." >&2
    exit 1
fi
echo "fuzz-ci: no findings"
