#!/bin/sh
# Draws the program's own pictures with ImageMagick's convert and writes them next to this script,
# each named by its picture number. The PNG files are committed and compiled into the program, so
# the build never needs ImageMagick; run this only to redraw them.
#
#   100, 101   tree check boxes, unticked and ticked (13x13)
#   252, 255   the Stop button and its mouse-over look
#   260..266   the big step buttons: 0 busy, 1 busy + over, 2 ready, 3 ready + over, 4 done,
#              5 done + over, 6 disabled (even numbers are states, odd ones their mouse-over looks)
#   280        the logo
#
# Only shapes are drawn (no fonts), and the PNG writer is told to leave out dates and text, so the
# same ImageMagick version gives the same bytes on every machine.
set -eu

out=$(cd "$(dirname "$0")" && pwd)

# Small, stable PNG files: no time or text chunks, 8 bits per channel, best compression.
png_options="-strip -define png:exclude-chunks=date,time -define png:compression-level=9"
png_options="$png_options -define png:compression-filter=5 -depth 8"

# Step buttons: 190x44, the left 44 pixels hold the glyph, the label is drawn to its right by
# the program.
button_w=190
button_h=44
button_radius=8

# rounded_button FILE WIDTH HEIGHT RADIUS TOP BOTTOM BORDER GLYPH-DRAWING...
# A rounded rectangle filled with a vertical gradient from TOP to BOTTOM and a 1-pixel BORDER,
# then the glyph drawing arguments on top.
rounded_button() {
  file=$1 w=$2 h=$3 r=$4 top=$5 bottom=$6 border=$7
  shift 7
  right=$((w - 1))
  lower=$((h - 1))
  # shellcheck disable=SC2086  # png_options is a list of options
  convert -size "${w}x${h}" "gradient:${top}-${bottom}" \
    \( -size "${w}x${h}" xc:none -fill white \
    -draw "roundrectangle 0,0 ${right},${lower} ${r},${r}" \) \
    -compose CopyOpacity -composite -compose Over \
    -fill none -stroke "$border" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 $((right - 1)).5,$((lower - 1)).5 ${r},${r}" \
    "$@" $png_options "PNG32:${out}/${file}"
}

# step_button LOOK TOP BOTTOM BORDER GLYPH-DRAWING...
# A step button look with the faint white glyph disc around (22,22) and the glyph on it.
step_button() {
  look=$1 top=$2 bottom=$3 border=$4
  shift 4
  rounded_button "$((260 + look)).png" "$button_w" "$button_h" "$button_radius" "$top" \
    "$bottom" "$border" -stroke none -fill "rgba(255,255,255,0.22)" -draw "circle 22,22 22,8" "$@"
}

stop_glyph="roundrectangle 16,16 28,28 2,2"
ready_glyph="polygon 18,14 18,30 31,22"
done_glyph="stroke-linejoin round stroke-linecap round polyline 15,22 20,28 30,16"

# Busy (red-orange), ready (blue), done (green), disabled (grey); the mouse-over looks are lighter.
step_button 0 '#e0643c' '#c0391f' '#9a2c17' -fill white -draw "$stop_glyph"
step_button 1 '#ef7b53' '#d34c30' '#9a2c17' -fill white -draw "$stop_glyph"
step_button 2 '#4a8ee8' '#2563c0' '#1d4f99' -fill white -draw "$ready_glyph"
step_button 3 '#66a3f2' '#3677d3' '#1d4f99' -fill white -draw "$ready_glyph"
step_button 4 '#4bb368' '#2e8a48' '#236b37' -fill none -stroke white -strokewidth 3 \
  -draw "$done_glyph"
step_button 5 '#63c47f' '#3a9c56' '#236b37' -fill none -stroke white -strokewidth 3 \
  -draw "$done_glyph"
step_button 6 '#c3cbd6' '#a4afbd' '#8f9aa8'

# The Stop button: 80x26, a small white square at the left; the program draws "Stop" beside it.
rounded_button 252.png 80 26 5 '#e0643c' '#c0391f' '#9a2c17' \
  -stroke none -fill white -draw "roundrectangle 9,9 16,16 1,1"
rounded_button 255.png 80 26 5 '#ef7b53' '#d34c30' '#9a2c17' \
  -stroke none -fill white -draw "roundrectangle 9,9 16,16 1,1"

# Tree check boxes, 13x13: a white box with a grey-blue frame; ticked: blue with a white tick.
# shellcheck disable=SC2086
convert -size 13x13 xc:none -fill white -stroke '#7d8ca0' -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 12.5,12.5 2,2" $png_options "PNG32:${out}/100.png"
# shellcheck disable=SC2086
convert -size 13x13 xc:none -fill '#2f6fc9' -stroke '#1f4f99' -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 12.5,12.5 2,2" \
  -fill none -stroke white -strokewidth 2 \
  -draw "stroke-linejoin round polyline 3,6.5 5.5,9 10,3.5" \
  $png_options "PNG32:${out}/101.png"

# The logo, 48x48: a disk platter with its hub and read arm on a blue rounded square.
rounded_button 280.png 48 48 10 '#3d82e0' '#1f4f99' '#173d78' \
  -fill none -stroke white -strokewidth 3 -draw "circle 22,26 22,12" \
  -stroke none -fill white -draw "circle 22,26 22,22" \
  -fill none -stroke '#f0a030' -strokewidth 3 -draw "line 40,8 28,21" \
  -stroke none -fill '#f0a030' -draw "circle 40,8 40,5"
