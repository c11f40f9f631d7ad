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
# Headless chromium makes no window narrower than 500 pixels: a narrower page is shown in
# a frame of that width, at the left of a picture 500 pixels wide.
page=report.html
window=$width
height=2000
if ((width < 500)); then
    printf '<!DOCTYPE html><html><body style="margin:0"><iframe src="report.html" width="%d" height="2400" style="border:0"></iframe></body></html>\n' \
        "$width" >"$work/frame.html"
    page=frame.html
    window=500
    height=2400
fi
timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
    --user-data-dir="$work/profile" --window-size="$window,$height" \
    --screenshot="$output" "file://$work/$page" >"$log" 2>&1 || {
    cat "$log" >&2
    echo "make-screenshot: chromium failed (output above)" >&2
    exit 1
}
# chromium may exit 0 without writing the picture.
[[ -s $output ]] || { cat "$log" >&2; echo "make-screenshot: no picture written" >&2; exit 1; }
echo "make-screenshot: wrote $output"
