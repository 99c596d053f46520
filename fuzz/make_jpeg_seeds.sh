#!/usr/bin/env bash
# Makes the JPEG seeds of fuzz/corpus/jpeg with Debian's tools (cjpeg and
# jpegtran from libjpeg-turbo-progs, ImageMagick's convert): one small
# picture (32 x 24, odd sizes for the edge blocks) in every kind of file the
# decoder meets. Run again only to change the seeds; they are committed.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus/jpeg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert # ImageMagick itself, whatever stands first on PATH

# A colour picture with edges and gradients, so every block has detail.
"$convert" -size 32x24 gradient:'#d02818'-'#1848e0' \
  -fill '#f0e020' -draw 'circle 20,12 26,12' -fill black -draw 'line 0,0 31,23' \
  -depth 8 "$work/picture.ppm"
"$convert" "$work/picture.ppm" -resize 33x25\! -depth 8 "$work/odd.ppm"

cjpeg -quality 75 "$work/picture.ppm" >"$out/baseline.jpg"
cjpeg -quality 90 -progressive "$work/picture.ppm" >"$out/progressive.jpg"
cjpeg -grayscale "$work/picture.ppm" >"$out/grayscale.jpg"
cjpeg -restart 1 "$work/picture.ppm" >"$out/restart-rows.jpg"
cjpeg -restart 2B -sample 1x1 "$work/picture.ppm" >"$out/restart-blocks-444.jpg"
cjpeg -sample 2x1 "$work/odd.ppm" >"$out/odd-size-422.jpg"
cjpeg -sample 2x2 -optimize "$work/odd.ppm" >"$out/odd-size-420-optimized.jpg"
cjpeg -arithmetic "$work/picture.ppm" >"$out/arithmetic.jpg"
cjpeg -rgb "$work/picture.ppm" >"$out/rgb-components.jpg"
jpegtran -progressive -arithmetic "$out/baseline.jpg" >"$out/progressive-arithmetic.jpg"
jpegtran -rotate 90 -trim "$out/baseline.jpg" >"$out/rotated.jpg"
# Adobe CMYK (inverted ink values, with the Adobe marker)
"$convert" "$work/picture.ppm" -colorspace CMYK -quality 80 "$out/cmyk.jpg"
# A comment and an EXIF-like APP1 segment before the frame
"$convert" "$work/picture.ppm" -set comment 'Lumora fuzz seed' -quality 60 "$out/comment.jpg"
# Cut off in the middle of the scan, and in the middle of the header
size=$(stat -c %s "$out/baseline.jpg")
head -c $((size * 2 / 3)) "$out/baseline.jpg" >"$out/truncated-scan.jpg"
head -c 120 "$out/progressive.jpg" >"$out/truncated-header.jpg"
psize=$(stat -c %s "$out/progressive.jpg")
head -c $((psize / 2)) "$out/progressive.jpg" >"$out/truncated-progressive.jpg"
ls -l "$out"
