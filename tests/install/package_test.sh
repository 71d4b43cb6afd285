#!/usr/bin/env bash
# Builds the Debian package from this build folder, checks its control fields and contents,
# unpacks it into a temporary root and starts the unpacked program with a PNG picture: it opens
# only if the program finds its probe and the PNG plug-in under its own lib/vornix.
set -u
build=$1 version=$2 app_id=$3 picture=$4
tmp=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out") >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "cpack"; }
deb=$tmp/out/vornix_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$tmp/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vornix ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
[ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "section $(field Section)"
field Maintainer | grep -Eq '^[^<]+ <[^@> ]+@[^> ]+>$' || fail "maintainer $(field Maintainer)"
# From dpkg-shlibdeps (the program, and the plug-ins' own libraries) and the run-time additions.
for dep in libc6 libqt6widgets6 libjpeg62-turbo libpng16-16 libtiff6 libgif7 qt6-qpa-plugins fonts-ipafont-gothic; do
  field Depends | grep -Eq "(^|, )$dep( |,|$)" || fail "Depends lacks $dep: $(field Depends)"
done
field Description | grep -q '^ VORNIX opens a picture' || fail "no English description"
field Description | grep -q '画像エディタ' || fail "no Japanese description"

dpkg-deb -c "$deb" >"$tmp/contents" || fail "dpkg-deb -c"
outside=$(awk '{print $6}' "$tmp/contents" | grep -v '^\./usr/' | grep -vx '\./')
[ -z "$outside" ] || fail "package puts files outside /usr: $outside"
for f in bin/vornix lib/vornix/vornix-spi-probe lib/vornix/vornix-spi-host lib/vornix/spi/ifpng.spi share/vornix/HELP.HTM \
         "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
         share/man/man1/vornix.1.gz "share/icons/hicolor/256x256/apps/$app_id.png"; do
  grep -q " \./usr/$f$" "$tmp/contents" || fail "package lacks /usr/$f"
done
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/vornix$' "$tmp/contents" || fail "program not root-owned 0755"

dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x"
cp "$picture" "$tmp/picture.png"
mkdir -p "$tmp/home"
# A fresh home: no Susie key, so the plug-in can only come from the unpacked lib/vornix/spi.
HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config QT_QPA_PLATFORM=xcb \
  "$tmp/root/usr/bin/vornix" "$tmp/picture.png" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^vornix $tmp/picture.png\$" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "the unpacked program did not open the PNG (windows: $(xdotool search --name vornix getwindowname %@ 2>/dev/null | tr '\n' '|'))"
kill "$pid"; wait "$pid" 2>/dev/null; pid=
echo PASS
