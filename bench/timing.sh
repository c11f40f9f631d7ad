# The timing helpers of the benchmark scripts, sourced by them.

now_ns() { date +%s%N; }
# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds one run of a command takes, its output thrown away.
seconds_of() {
    local start end
    start=$(now_ns)
    "$@" >/dev/null 2>&1 || true
    end=$(now_ns)
    echo "scale=6; ($end - $start) / 1000000000" | bc -l
}
# The same in milliseconds.
ms_of() {
    local start end
    start=$(now_ns)
    "$@" >/dev/null 2>&1 || true
    end=$(now_ns)
    echo "scale=3; ($end - $start) / 1000000" | bc -l
}
