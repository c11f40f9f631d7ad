#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs there; then
# builds examples/api_example.cpp against the installed library twice, through its CMake
# package and through pkg-config, and runs both.
#   install_test.sh BUILD_DIR SOURCE_DIR CXX [RUNNER32...]
# CXX is the build's C++ compiler; RUNNER32 is the command that starts kettlewick32 on
# this machine (empty: natively).
set -euo pipefail
build=$1
source=$2
cxx=$3
runner32=("${@:4}")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }

programs=(kettlewick kettlewick-stats)
[[ -x "$build/kettlewick32" ]] && programs+=(kettlewick32)
for program in "${programs[@]}"; do
    [[ -x "$prefix/bin/$program" ]] || fail "bin/$program is not installed"
    # Compressed; kettlewick32's is a link to kettlewick's.
    gzip -dc "$prefix/share/man/man1/$program.1.gz" | head -c 3 | grep -q '^\.' ||
        fail "share/man/man1/$program.1.gz is not a compressed manual page"
done
for file in kettlewick-stats.schema.json LICENSE; do
    [[ -f "$prefix/share/doc/kettlewick/$file" ]] || fail "share/doc/kettlewick/$file is not installed"
done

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

# The library: the example, outside the source tree so that only the installed header can
# be found, built both ways; each build prints what the example built with the project
# prints.
libdir=$(dirname "$(find "$prefix" -name libkettlewick.a)")
[[ -f "$prefix/include/kettlewick.h" && -f "$libdir/pkgconfig/kettlewick.pc" ]] ||
    fail "the header or kettlewick.pc is not installed (library in $libdir)"
[[ ! -e "$prefix/include/common" && ! -e "$prefix/include/app" ]] ||
    fail "private headers are installed"
mkdir "$prefix/consumer"
cp "$source/examples/api_example.cpp" "$prefix/consumer/"
cat >"$prefix/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(kettlewick_consumer LANGUAGES CXX)
find_package(kettlewick 1.1 CONFIG REQUIRED)
find_package(Threads REQUIRED)
add_executable(api_example api_example.cpp)
target_compile_features(api_example PRIVATE cxx_std_20)
target_link_libraries(api_example PRIVATE kettlewick::engine Threads::Threads)
CMAKE
cmake -S "$prefix/consumer" -B "$prefix/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" >"$prefix/consumer.log" 2>&1 &&
    cmake --build "$prefix/consumer/build" >>"$prefix/consumer.log" 2>&1 ||
    { cat "$prefix/consumer.log" >&2; fail "find_package(kettlewick) and kettlewick::engine"; }

# No other .pc of this name may answer: the installed one only.
flags=$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --cflags --libs kettlewick) ||
    fail "pkg-config does not find kettlewick.pc"
read -r -a pc_flags <<<"$flags"
"$cxx" -std=c++20 -o "$prefix/consumer/api_example_pc" "$prefix/consumer/api_example.cpp" \
    "${pc_flags[@]}" -pthread || fail "g++ with pkg-config's flags (${pc_flags[*]})"

expected=$("$build/examples/kettlewick_api_example" "$source/examples/match.dem")
[[ $expected == *"etpro on "* ]] || fail "the example built with the project printed $expected"
for example in "$prefix/consumer/build/api_example" "$prefix/consumer/api_example_pc"; do
    [[ $("$example" "$source/examples/match.dem") == "$expected" ]] ||
        fail "$example does not print what the project's example prints"
done
echo "installed and ran: ${programs[*]}, the library example through CMake and pkg-config"
