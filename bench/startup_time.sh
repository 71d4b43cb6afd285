#!/usr/bin/env bash
# Start-up to the first shown window, VORNIX against a minimal Qt Widgets program, side by side.
# Usage: bench/startup_time.sh <build dir> [runs] [extra plug-in folder]
# (needs an X server: run under xvfb-run). The extra folder is given as the user's own plug-in
# folder, searched besides the shipped plug-ins: one with plug-ins that hang shows what they cost.
set -eu
build=$1
runs=${2:-20}
extra=${3:-}
home=$(mktemp -d)
trap 'cat "$home/stderr" | grep -v XDG_RUNTIME >&2; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/quorix"
printf '[option]\nval_titlewait=0\n' > "$XDG_CONFIG_HOME/quorix/VORNIX.ini"
if [ -n "$extra" ]; then
  mkdir -p "$XDG_CONFIG_HOME/Tovarick/Susie"
  printf 'Path=%s\n' "$(realpath "$extra")" > "$XDG_CONFIG_HOME/Tovarick/Susie/Plug-in.ini"
fi

# Milliseconds from launch until a visible window with the given name exists.
time_to_window() {
  local name=$1; shift
  local start end pid
  while :; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>>"$home/stderr" & pid=$!
    # xdotool's own --sync polls only twice a second: poll ourselves.
    until xdotool search --onlyvisible --name "^$name\$" >/dev/null 2>&1; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.01
    done
    end=$(date +%s%N)
    # A start that could not reach the X server (it refuses connections now and then when
    # polled this hard) is not a start-up time: try again.
    kill "$pid" 2>/dev/null && break
    wait "$pid" 2>/dev/null || true
  done
  wait "$pid" 2>/dev/null || true
  echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: > "$home/base"; : > "$home/vornix"
# Alternating pairs: what the rest of the machine does falls on both alike. The figure is the
# median of the pairs' ratios; the medians of each side are shown beside it.
for _ in $(seq "$runs"); do
  # Two arguments that ask for nothing: no splash, no file.
  time_to_window baseline "$build/bin/startup_baseline" >> "$home/base"
  time_to_window vornix "$build/bin/vornix" /none /none >> "$home/vornix"
done
b=$(median < "$home/base"); v=$(median < "$home/vornix")
r=$(paste "$home/vornix" "$home/base" | awk '{printf "%.4f\n", $1 / $2}' | median)
echo "$runs pairs: minimal Qt program median ${b} ms, vornix median ${v} ms; median of the pairs' ratios $(printf '%.2f' "$r")"
