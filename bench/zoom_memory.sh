#!/usr/bin/env bash
# Resident memory of the real program with a big picture open and fitted, as multiples of the
# document's bytes: the peak while opening (VmHWM once idle after the open), the resident size
# (VmRSS) then, and the resident size once "ウィンドウに合わせる" (Ctrl+B) has fitted it. Each
# case starts the program afresh under Xvfb on a generated photo-like 24-bit BMP or JPEG.
#
#   bench/zoom_memory.sh BUILD_DIR [DISPLAY] [WxH ...]   (needs the picture_file target built)
# Run it under the build lock: flock /tmp/vornix-build.lock bench/zoom_memory.sh build/release
set -euo pipefail

build=$1
display=${2:-:112}
shift $(($# > 1 ? 2 : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16384x16384)
bin=$(realpath "$build/bin/vornix")
tools=$(realpath "$build/bin")

. "$(dirname "$0")/program_under_xvfb.sh"

run_case() {
    start_program "$1"
    local peak rss fitted
    peak=$(status_kb "$pid" VmHWM)
    rss=$(status_kb "$pid" VmRSS)
    xdotool windowfocus "$win"
    xdotool key ctrl+b
    sleep 1
    wait_idle "$pid"
    fitted=$(status_kb "$pid" VmRSS)
    stop_program
    echo "$peak $rss $fitted"
}

printf '%-12s %-5s %8s %9s %9s %10s %8s %8s %9s\n' size kind doc_MB peak_MB open_MB fitted_MB peak_x open_x fitted_x
for size in "${sizes[@]}"; do
    w=${size%x*}
    h=${size#*x}
    bmp=$work/picture-$size.bmp
    jpg=$work/picture-$size.jpg
    "$tools/picture_file" "$size" "$bmp"
    "$tools/picture_file" "$size" "$jpg"
    doc_kb=$(( (w * 3 + 3) / 4 * 4 * h / 1024 ))
    for picture in "$bmp" "$jpg"; do
        read -r peak rss fitted < <(run_case "$picture")
        awk -v s="$size" -v k="${picture##*.}" -v d="$doc_kb" -v p="$peak" -v r="$rss" -v f="$fitted" \
            'BEGIN { printf "%-12s %-5s %8.0f %9.0f %9.0f %10.0f %8.2f %8.2f %9.2f\n", s, k, d / 1024, p / 1024, r / 1024, f / 1024, p / d, r / d, f / d }'
    done
    rm -f "$bmp" "$jpg"
done
