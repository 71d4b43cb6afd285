# Sourced by the scripts that measure the real program under Xvfb, once `display` and `bin` are
# set: a server of its own, a scratch folder as the home, and the helpers to start the program on
# a picture and wait until it has done its work.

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

# Waits until the process has used no processor time for a second.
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

# Starts the program with fresh settings on the picture and waits until it is idle; sets `pid`
# and `win`.
start_program() {
    rm -rf "$work/config"
    mkdir -p "$work/config"
    "$bin" "$1" >/dev/null 2>&1 &
    pid=$!
    win=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    wait_idle "$pid"
}

stop_program() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
