#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs there.
#   install_test.sh BUILD_DIR SOURCE_DIR [RUNNER32...]
# RUNNER32 is the command that starts kettlewick32 on this machine (empty: natively).
set -euo pipefail
build=$1
source=$2
runner32=("${@:3}")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }

programs=(kettlewick kettlewick-stats)
[[ -x "$build/kettlewick32" ]] && programs+=(kettlewick32)
for program in "${programs[@]}"; do
    [[ -x "$prefix/bin/$program" ]] || fail "bin/$program is not installed"
    head -c 3 "$prefix/share/man/man1/$program.1" | grep -q '^\.' ||
        fail "share/man/man1/$program.1 is not a manual page"
done
[[ -f "$prefix/share/doc/kettlewick/kettlewick-stats.schema.json" ]] ||
    fail "the JSON schema is not installed"

# The installed report program prints the example's expected report.
for program in kettlewick kettlewick32; do
    [[ -x "$prefix/bin/$program" ]] || continue
    runner=()
    [[ $program == kettlewick32 ]] && runner=("${runner32[@]}")
    "${runner[@]}" "$prefix/bin/$program" "$source/examples/match.dem" |
        cmp -s - "$source/examples/match.expected.txt" ||
        fail "$program does not print the example's report"
done

stats="$prefix/bin/kettlewick-stats"
# Outputs are captured whole first: a reader that stops early must not fail the writer.
version=$("$stats" --version) || fail "kettlewick-stats --version"
[[ $version == "kettlewick-stats 1.1" ]] || fail "kettlewick-stats --version printed $version"
document=$("$stats" json "$source/examples/match.dem") || fail "kettlewick-stats json"
[[ $document == '{"file":'*'"outcome":"played"'* ]] || fail "kettlewick-stats json printed $document"
"$stats" summary --json "$source/examples" >"$prefix/summary.json" || fail "kettlewick-stats summary"
csv=$("$stats" merge --csv "$prefix/summary.json") || fail "kettlewick-stats merge"
[[ $csv == name,demos,kills,* ]] || fail "kettlewick-stats merge printed $csv"
"$stats" html "$source/examples/match.dem" -o "$prefix/match.html" || fail "kettlewick-stats html"
[[ $(head -c 15 "$prefix/match.html") == '<!DOCTYPE html>' ]] || fail "kettlewick-stats html wrote no page"
echo "installed and ran: ${programs[*]}"
