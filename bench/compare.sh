#!/usr/bin/env bash
# Compares two commands as whole processes with hyperfine, run side by side, and prints
# how many times the first takes the second's time: mean, median and fastest run.
#
#   bench/compare.sh [--runs N] [--warmup N] [--shell] 'command A' 'command B'
#
# e.g. playback against the decode floor on the same demo:
#   bench/compare.sh "build/default/kettlewick big.dem" \
#                    "build/default/bench/kw_decode_floor big.dem"
#
# Commands run without a shell (hyperfine -N) unless --shell is given, so that a short
# demo measures the program and not a shell's start. Their output is discarded.
# hyperfine comes from Debian's packages; when it is missing the script offers to install
# it (KW_INSTALL_HYPERFINE=yes installs without asking).
set -euo pipefail

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
}

runs=30
warmup=3
shell_option=(-N)
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --warmup) warmup="$2"; shift 2 ;;
        --shell) shell_option=(); shift ;;
        -h | --help) usage; exit 0 ;;
        --) shift; break ;;
        -*) echo "compare.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
        *) break ;;
    esac
done
if [[ $# -ne 2 ]]; then
    usage >&2
    exit 2
fi

if ! command -v hyperfine >/dev/null 2>&1; then
    answer="${KW_INSTALL_HYPERFINE:-}"
    if [[ -z "$answer" && -t 0 ]]; then
        read -r -p "hyperfine is missing. Install it with apt-get (Debian package)? [y/N] " answer
    fi
    if [[ "$answer" != [yY]* ]]; then
        echo "compare.sh: needs hyperfine: apt-get install hyperfine" >&2
        exit 1
    fi
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq hyperfine >/dev/null
fi

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
hyperfine "${shell_option[@]}" --warmup "$warmup" --runs "$runs" --export-csv "$csv" \
    --command-name A "$1" --command-name B "$2"

# Columns: command,mean,stddev,median,user,system,min,max (seconds).
awk -F, 'NR == 2 { mean = $2; median = $4; fastest = $7; user = $5 + $6 }
         NR == 3 { printf "\nA / B: mean %.2fx, median %.2fx, fastest %.2fx, user+system %.2fx\n",
                          mean / $2, median / $4, fastest / $7, user / ($5 + $6) }' "$csv"
