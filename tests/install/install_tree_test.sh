#!/usr/bin/env bash
# Installs the build into a temporary prefix, and once more through DESTDIR, and checks the tree
# a desktop needs: program, helpers and plug-ins, help page, desktop entry, metainfo, icons and
# manual page, each valid and carrying the project's version.
set -u
build=$1 version=$2 app_id=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$tmp/p" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "install into a prefix"; }
DESTDIR=$tmp/d cmake --install "$build" --prefix /opt/vx >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "install with DESTDIR"; }
[ -z "$(ls -A "$tmp/d" | grep -vx opt)" ] || fail "DESTDIR install wrote outside its prefix: $(ls -A "$tmp/d")"
diff <(cd "$tmp/p" && find . | sort) <(cd "$tmp/d/opt/vx" && find . | sort) || fail "DESTDIR tree differs"

cd "$tmp/p" || fail "no tree"
executables=(bin/vornix lib/vornix/vornix-spi-probe lib/vornix/vornix-spi-host)
files=(lib/vornix/spi/ifpng.spi lib/vornix/spi/iftiff.spi lib/vornix/spi/ifgif.spi
       lib/vornix/spi/ifwebp.spi lib/vornix/spi/ifheif.spi lib/vornix/spi/ifjxl.spi
       share/vornix/HELP.HTM "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
       share/man/man1/vornix.1.gz share/doc/vornix/copyright "share/icons/hicolor/scalable/apps/$app_id.svg")
for size in 16 24 32 48 64 128 256; do files+=("share/icons/hicolor/${size}x$size/apps/$app_id.png"); done
for f in "${executables[@]}" "${files[@]}"; do [ -f "$f" ] || fail "missing $f"; done
for f in "${executables[@]}"; do [ -x "$f" ] || fail "$f is not executable"; done
# Every helper program goes to lib/vornix, never beside the program.
[ "$(ls bin)" = vornix ] || fail "bin holds more than the program: $(ls bin)"
for f in lib/vornix/*; do [ -d "$f" ] || [ -x "$f" ] || fail "$f in lib/vornix is no program"; done
expected=$(printf '%s\n' "${executables[@]}" "${files[@]}" | sort)
extra=$(comm -13 <(echo "$expected") <(find . -type f | sed 's|^\./||' | grep -v '^lib/vornix/[^/]*$' | sort))
[ -z "$extra" ] || fail "unexpected files: $extra"
bad=$(find . -perm /022)
[ -z "$bad" ] || fail "writable by group or others: $bad"
for size in 16 24 32 48 64 128 256; do
  file "share/icons/hicolor/${size}x$size/apps/$app_id.png" | grep -q "PNG image data, $size x $size," ||
    fail "icon of $size pixels is not a ${size}x$size PNG"
done

desktop=share/applications/$app_id.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
# Hints are suggestions; errors and warnings are not.
! echo "$out" | grep -Eq '(error|warning):' || fail "desktop-file-validate complains: $out"
for line in 'Exec=vornix %f' "Icon=$app_id" 'Categories=Graphics;RasterGraphics;' 'Name\[ja\]=' 'Comment\[ja\]='; do
  grep -q "^$line" "$desktop" || fail "desktop entry lacks $line"
done
for type in image/bmp image/jpeg image/png image/tiff image/webp image/heif image/avif image/jxl; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "desktop entry lacks $type"
done

metainfo=share/metainfo/$app_id.metainfo.xml
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
! echo "$out" | grep -Eq '^[EWIP]: ' || fail "appstreamcli validate reports issues: $out"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop<" "$metainfo" || fail "metainfo launches no $app_id.desktop"
grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo has no screenshot"

page=$(zcat share/man/man1/vornix.1.gz)
echo "$page" | head -n 1 | grep -q "\"VORNIX $version\"" || fail "manual page is not of version $version"
warnings=$(echo "$page" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"

# Installed binaries neither load from nor name a path into the build (debug information aside).
sanitized=no
grep -q '^VORNIX_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" && sanitized=yes
for f in "${executables[@]}" lib/vornix/spi/*.spi; do
  ! readelf -d "$f" | grep -E 'RPATH|RUNPATH' | grep -q "$build" || fail "$f loads from $build"
  # A sanitizer build keeps the source locations of generated files for its reports; such a
  # build is never installed or packaged.
  [ "$sanitized" = yes ] && continue
  ! readelf -p .rodata "$f" 2>/dev/null | grep -q "$build" || fail "$f names the build folder $build"
done
echo PASS
