#!/bin/sh
# A few small PNG and JPEG files for the decoders' fuzz target, made with
# ImageMagick: each colour type, a palette with tRNS, interlace, 16 bits;
# baseline, progressive, grey and CMYK JPEG.
# usage: make_decoder_seeds.sh FOLDER
set -eu
mkdir -p "$1"
picture="-size 23x17 gradient:red-blue -fill white -draw 'circle 11,8 11,3'"
out="$1"
cd "$out"
eval convert "$picture" rgb.png
eval convert "$picture" -colorspace Gray -depth 2 grey2.png
eval convert "$picture" -colors 5 -transparent white palette-trns.png
eval convert "$picture" -alpha set -channel A -evaluate set 50% -define png:bit-depth=16 rgba16.png
eval convert "$picture" -interlace PNG interlaced.png
eval convert "$picture" -quality 70 baseline.jpg
eval convert "$picture" -interlace JPEG progressive.jpg
eval convert "$picture" -colorspace Gray grey.jpg
eval convert "$picture" -colorspace CMYK cmyk.jpg
ls | wc -l
