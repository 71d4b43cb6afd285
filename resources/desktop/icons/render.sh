#!/usr/bin/env bash
# Renders the hicolor PNGs from the same shapes as vornix.svg (ImageMagick's own drawing
# language, so no SVG renderer is needed). Run by hand after changing the icon.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  scale=$(awk "BEGIN { print $size / 32 }")
  convert -size ${size}x${size} xc:none -draw "
    affine $scale,0,0,$scale,0,0
    stroke-antialias 1
    fill #FFFFFF stroke #000000 stroke-width 1 rectangle 0.5,8.5 24.5,31.5
    stroke none fill #90C0F8 rectangle 2,10 23,30
    fill #30A040 polygon 2,23.5 8,23.5 12,28 16,26 23,25.5 23,30 2,30
    fill #FFE480 circle 19.5,17 22.5,17
    fill #D82828 polygon 3,11 6.6,11 10.5,22.5 14.4,11 18,11 12.3,28 8.7,28
    stroke-linecap round stroke #8C5A1E stroke-width 3.2 line 30.5,1 24,7.5
    stroke #F08020 stroke-width 1.1 line 29.8,0.9 26.2,4.5
    stroke-linecap butt stroke #C0C0C0 stroke-width 3.6 line 24.5,7 21.5,10
    stroke none fill #404040 polygon 23,9.5 20.5,7 17.5,12.5
  " -depth 8 -strip -define png:exclude-chunks=date,time vornix-$size.png
done
