#!/usr/bin/env bash
# Runs the real program against an X server and a fresh home: a failing start-up shows its error
# box and ends non-zero without saving settings; a normal run restores and keeps the placement.
set -u
program=$1
home=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb
ini=$XDG_CONFIG_HOME/quorix/VORNIX.ini
fail() { echo "FAIL: $*"; exit 1; }

window_of() {  # waits for a top-level window of the program, named exactly vornix unless told
  local w
  w=$(timeout 20 xdotool search --sync --onlyvisible --name "^${2:-vornix}\$" 2>/dev/null | head -n 1)
  [ -n "$w" ] || fail "no window appeared: $1"
  echo "$w"
}

# 1. "/a" with a missing record: error box, clean-up, non-zero exit, no settings written.
"$program" /a "$home/missing-record" & pid=$!
box=$(window_of "error box")
xdotool windowfocus --sync "$box" key Return
wait "$pid"; status=$?; pid=
[ "$status" -ne 0 ] || fail "exit status 0 after a failed start-up"
[ ! -s "$ini" ] || fail "settings were written: $(cat "$ini")"
[ ! -e "$XDG_CONFIG_HOME/quorix/Common.ini" ] || fail "common key was written"

# 2. Stored placement applied, captured and written back at exit with the other sections.
mkdir -p "$(dirname "$ini")"
printf '[main]\ntop=120\nleft=210\nwidth=500\nheight=350\n[option]\nval_titlewait=0\n' > "$ini"
"$program" & pid=$!
main=$(window_of "main window")
sleep 0.5
geometry=$(xdotool getwindowgeometry "$main")
echo "$geometry" | grep -q 'Position: 210,120' || fail "placement not applied: $geometry"
echo "$geometry" | grep -q 'Geometry: 500x350' || fail "size not applied: $geometry"
xdotool windowfocus --sync "$main" key alt+f
sleep 0.3
xdotool key x
wait "$pid"; status=$?; pid=
[ "$status" -eq 0 ] || fail "exit status $status after a normal run"
for line in '\[option\]' '\[main\]' '\[sta\]' '\[bar\]' '^top=120$' '^left=210$' '^width=500$' '^height=350$' '^val_titlewait=0$'; do
  grep -q "$line" "$ini" || fail "missing $line in $(cat "$ini")"
done
grep -q '\[debug\]' "$ini" && fail "debug section written"
grep -q "^VORNIX=$program" "$XDG_CONFIG_HOME/quorix/Common.ini" || fail "program path not written"

# 3. One argument is the file name whatever it looks like: names the framework would take for its
#    own options and a name that is not UTF-8 open (the caption names the file once it is read).
cd "$home"
bmp='Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAA/wAAAA=='
for name in -style=one.bmp -stylesheet=two.bmp $'\xff\xfe.bmp'; do
  printf '%s' "$bmp" | base64 -d > "./$name"
  "$program" "$name" & pid=$!
  main=$(window_of "main window for $name" 'vornix .*\.bmp') || { echo "$main"; exit 1; }
  xdotool windowfocus --sync "$main" key alt+f
  sleep 0.3
  xdotool key x
  wait "$pid"; status=$?; pid=
  [ "$status" -eq 0 ] || fail "exit status $status after opening $name"
done
echo "PASS"
