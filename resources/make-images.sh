#!/usr/bin/env bash
# Renders the compiled-in images from their SVG sources in svg/: each NAME.svg becomes
# images/NAME.png at the size the SVG declares and images/NAME@2x.png at twice that size,
# which Qt picks on screens of device pixel ratio 2. Also renders the demo's busy spinner.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert. The PNGs are committed; run
# this only after changing an SVG.
set -euo pipefail
cd "$(dirname "$0")"
for svg in svg/*.svg; do
  name=$(basename "$svg" .svg)
  case "$name" in spin|spinning2) continue ;; esac
  rsvg-convert --zoom 1 --output "images/$name.png" "$svg"
  rsvg-convert --zoom 2 --output "images/$name@2x.png" "$svg"
done

# The spinner turns clockwise, its lead dot first, in twelve steps, drawn at the 80 by 80
# the panel shows it at; its edges are blended into white, the colour of the overlay it turns on.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for step in $(seq 0 11); do
  sed "s/rotate(0 /rotate($((step * 30)) /" svg/spin.svg >"$work/spin.svg"
  rsvg-convert --background-color white --output "$(printf '%s/%02d.png' "$work" "$step")" "$work/spin.svg"
done
convert -delay 8 -loop 0 -dispose background "$work"/*.png -transparent white ../demo/kestu/images/Spin.gif

# The first-run installer's spinner for the row at work, the same way.
for step in $(seq 0 11); do
  sed "s/rotate(0 /rotate($((step * 30)) /" svg/spinning2.svg >"$work/s.svg"
  rsvg-convert --background-color white --output "$(printf '%s/s%02d.png' "$work" "$step")" "$work/s.svg"
done
convert -delay 8 -loop 0 -dispose background "$work"/s*.png -transparent white images/spinning2.gif
