#!/usr/bin/env bash
# Bounded fuzzing pass for CI: builds the fuzz preset (clang, ASan+UBSan, libFuzzer),
# writes the seed corpus, replays the seeds and the regression fixtures through the
# targets, then fuzzes each for its share of a fixed time: demo_fuzzer (the demo reader),
# writers_fuzzer (JSON, CSV and HTML of what plays, checked) and codec_fuzzer (a stored
# match's outcome, decoded from any bytes). Exits non-zero on any crash, sanitizer report,
# failed check, leak, timeout or OOM.
#
#   tools/fuzz-ci.sh                  about three minutes of fuzzing in all
#   KW_FUZZ_SECONDS=600 tools/fuzz-ci.sh
#
# The evolving corpora stay in build/fuzz/fuzz-ci/corpus (demo_fuzzer),
# build/fuzz/fuzz-ci/corpus-writers and build/fuzz/fuzz-ci/corpus-codec between runs
# (cache them in CI); findings are written to build/fuzz/fuzz-ci/artifacts.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${KW_FUZZ_SECONDS:-180}
build=build/fuzz
work=$build/fuzz-ci
# Each target with its corpus, seeds, dictionary and its share of the time: a third each,
# at least a second (-max_total_time=0 would mean no limit). The demo targets start from
# demos; the codec's from the stored outcomes kept as test fixtures.
targets=(demo_fuzzer writers_fuzzer codec_fuzzer)
declare -A corpus=([demo_fuzzer]=corpus [writers_fuzzer]=corpus-writers [codec_fuzzer]=corpus-codec)
declare -A seeds=([demo_fuzzer]=seeds [writers_fuzzer]=seeds [codec_fuzzer]=seeds-codec)
declare -A dict=([demo_fuzzer]=fuzz/demo.dict [writers_fuzzer]=fuzz/demo.dict
                 [codec_fuzzer]=fuzz/codec.dict)
# A full registry's page (256 players, a megabyte) takes about a second under the
# sanitizers: the writers get more time per input than the reader.
declare -A timeout=([demo_fuzzer]=1 [writers_fuzzer]=3 [codec_fuzzer]=1)
third=$((seconds / 3 > 0 ? seconds / 3 : 1))
last=$((seconds - 2 * third > 0 ? seconds - 2 * third : 1))
declare -A share=([demo_fuzzer]=$third [writers_fuzzer]=$third [codec_fuzzer]=$last)

tools/setup.sh --fuzz
cmake --preset fuzz
cmake --build --preset fuzz

rm -rf "$work/seeds" "$work/seeds-codec" "$work/artifacts"
mkdir -p "$work/seeds" "$work/seeds-codec" "$work/corpus" "$work/corpus-writers" \
    "$work/corpus-codec" "$work/artifacts"
"$build/fuzz/kw_make_corpus" "$work/seeds"
cp tests/app/fuzz_regressions/*.dem "$work/seeds/"
cp tests/store/codec_fixtures/*.bin "$work/seeds-codec/"

# Every sanitizer report is fatal; leaks are checked at the end of each run.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

common=(-rss_limit_mb=2048 -max_len=20000 -artifact_prefix="$work/artifacts/")

for target in "${targets[@]}"; do
    echo "== $target: replaying seeds and regression fixtures"
    if ! "$build/fuzz/$target" "${common[@]}" -timeout="${timeout[$target]}" \
        "$work/${seeds[$target]}"/*; then
        echo "fuzz-ci: FAILED: a seed or regression fixture breaks $target" >&2
        exit 1
    fi
done

status=0
for target in "${targets[@]}"; do
    echo "== $target: fuzzing for ${share[$target]}s"
    "$build/fuzz/$target" "${common[@]}" -timeout="${timeout[$target]}" \
        -max_total_time="${share[$target]}" \
        -dict="${dict[$target]}" -print_final_stats=1 "$work/${corpus[$target]}" \
        "$work/${seeds[$target]}" ||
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
