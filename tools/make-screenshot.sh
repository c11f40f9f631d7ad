#!/usr/bin/env bash
# Writes docs/report-example.png: the HTML report of examples/match.dem as headless
# chromium shows it in a desktop window 1280 pixels wide.
#   tools/make-screenshot.sh            the picture the README shows
#   tools/make-screenshot.sh 390 out.png  another width (a phone is about 390), elsewhere
set -euo pipefail
cd "$(dirname "$0")/.."
width=${1:-1280}
output=$(realpath -m "${2:-docs/report-example.png}")
tools/setup.sh
log=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$work" "$log"' EXIT
rm -f "$output"
if ! { cmake --preset default && cmake --build --preset default --target kettlewick-stats; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "make-screenshot: the build failed (output above)" >&2
    exit 1
fi
# Named by a relative path, so that the page shows no path of this machine.
./build/default/kettlewick-stats html --no-progress examples/match.dem -o "$work/report.html"
# The page is tall: the window is as well, so that the picture shows every chart.
timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
    --user-data-dir="$work/profile" --window-size="$width,2000" \
    --screenshot="$output" "file://$work/report.html" >"$log" 2>&1 || {
    cat "$log" >&2
    echo "make-screenshot: chromium failed (output above)" >&2
    exit 1
}
# chromium may exit 0 without writing the picture.
[[ -s $output ]] || { cat "$log" >&2; echo "make-screenshot: no picture written" >&2; exit 1; }
echo "make-screenshot: wrote $output"
