#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the real program during a whole-picture effect, as a multiple
# of the document's bytes. Each case starts the program afresh under Xvfb on a generated 24-bit
# BMP, selects the whole picture through the view's context menu, runs the effect through the
# main menu and reads the high-water mark once the program is idle again. No window manager runs,
# so keys go to the window given the focus.
#
#   bench/peak_memory.sh BUILD_DIR|PROGRAM [DISPLAY] [WxH ...]
# Run it under the build lock: flock /tmp/vornix-build.lock bench/peak_memory.sh build/release
set -euo pipefail

build=$1
display=${2:-:111}
shift $(($# > 1 ? 2 : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(8000x6000 16384x16384)
if [ -f "$build" ]; then bin=$(realpath "$build"); else bin=$(realpath "$build/bin/vornix"); fi

. "$(dirname "$0")/program_under_xvfb.sh"

# A diagonal colour ramp: each row is a slice of one long pattern, so writing is quick.
make_bmp() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
stride = (w * 3 + 3) // 4 * 4
pattern = bytes((i * 7) & 255 for i in range(stride + 3 * 256))
with open(path, 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 54 + stride * h, 0, 0, 54))
    f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
    for y in range(h):
        o = 3 * (y % 256)
        f.write(pattern[o:o + stride])
PY
}

# Arguments: picture, move mode (0 frame, 2 whole contents cleared with white), effect keys.
run_case() {
    local picture=$1 mode=$2 keys=$3
    start_program "$picture"
    local opened
    opened=$(status_kb "$pid" VmHWM)
    if [ "$mode" != 0 ]; then
        # Through the menu: 操作 > 選択範囲の表示と移動 > 全体を移動 > 白で消去.
        xdotool windowfocus "$win"
        xdotool key --delay 300 alt+o Down Right Down Right Down Return
        sleep 1
    fi
    xdotool mousemove --window "$win" 200 200 click 3
    sleep 1
    xdotool key --delay 150 Down Return
    wait_idle "$pid"
    xdotool windowfocus "$win"
    # shellcheck disable=SC2086
    xdotool key --delay 300 $keys
    sleep 1
    wait_idle "$pid"
    local peak
    peak=$(status_kb "$pid" VmHWM)
    import -window root "$work/last.png" 2>/dev/null || true
    stop_program
    echo "$opened $peak"
}

printf '%-12s %-6s %-9s %10s %10s %10s %8s %8s\n' size mode effect doc_MB open_MB peak_MB open_x peak_x
for size in "${sizes[@]}"; do
    w=${size%x*}
    h=${size#*x}
    picture=$work/picture-$size.bmp
    make_bmp "$w" "$h" "$picture"
    doc_kb=$(( (w * 3 + 3) / 4 * 4 * h / 1024 ))
    for mode in 0 2; do
        for effect in emboss rotate90; do
            case $effect in
                emboss) keys="alt+d e" ;;
                rotate90) keys="alt+d r Return" ;;
            esac
            read -r opened peak < <(run_case "$picture" "$mode" "$keys")
            awk -v s="$size" -v m="$mode" -v e="$effect" -v d="$doc_kb" -v o="$opened" -v p="$peak" \
                'BEGIN { printf "%-12s %-6s %-9s %10.0f %10.0f %10.0f %8.2f %8.2f\n", s, (m == 0 ? "frame" : "whole"), e, d / 1024, o / 1024, p / 1024, o / d, p / d }'
        done
    done
    rm -f "$picture"
done
