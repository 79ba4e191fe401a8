#!/bin/sh
# A few small pictures for the decoders' fuzz target, made with ImageMagick:
# each PNG colour type, a palette with tRNS, interlace, 16 bits; baseline,
# progressive, grey and CMYK JPEG; GIF with transparency, interlace, a frame
# at an offset and two frames; WebP lossy, lossless, with alpha and
# animated; TIFF in strips and tiles, grey of 16 bits, RGBA, a palette,
# turned by its orientation.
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
eval convert "$picture" -colors 16 -transparent white transparent.gif
eval convert "$picture" -colors 8 -interlace GIF interlaced.gif
eval convert "$picture" -colors 8 -page 30x24+4+3 offset.gif
eval convert -delay 10 "$picture" "$picture" -colors 4 animated.gif
eval convert "$picture" -quality 40 lossy.webp
eval convert "$picture" -define webp:lossless=true lossless.webp
eval convert "$picture" -alpha set -channel A -evaluate set 50% -quality 40 alpha.webp
eval convert -delay 10 "$picture" "$picture" -quality 30 animated.webp
eval convert "$picture" -compress lzw strips.tif
eval convert "$picture" -depth 8 -define tiff:tile-geometry=16x16 tiles.tif
eval convert "$picture" -colorspace Gray -depth 16 -compress zip grey16.tif
eval convert "$picture" -alpha set -channel A -evaluate set 50% rgba.tif
eval convert "$picture" -colors 8 -type Palette palette.tif
eval convert "$picture" -orient RightTop turned.tif
ls | wc -l
