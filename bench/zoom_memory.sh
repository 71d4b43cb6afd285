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


work=$(mktemp -d)
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display HOME=$work XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
sleep 1

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wait_idle() {
    local pid=$1 last=-1 now
    for _ in $(seq 600); do
        now=$(cpu_ticks "$pid")
        [ "$now" = "$last" ] && return 0
        last=$now
        sleep 1
    done
    return 1
}
status_kb() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

run_case() {
    local picture=$1
    rm -rf "$work/config"
    mkdir -p "$work/config"
    "$bin" "$picture" >/dev/null 2>&1 &
    local pid=$!
    local win
    win=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    wait_idle "$pid"
    local peak rss fitted
    peak=$(status_kb "$pid" VmHWM)
    rss=$(status_kb "$pid" VmRSS)
    xdotool windowfocus "$win"
    xdotool key ctrl+b
    sleep 1
    wait_idle "$pid"
    fitted=$(status_kb "$pid" VmRSS)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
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
