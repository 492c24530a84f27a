#!/usr/bin/env bash
# Regenerates the compiled-in images (simple flat symbols, one palette).
# Needs ImageMagick's convert. The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/images"
C=/usr/bin/convert
icon() { # name size bg fg glyph
  "$C" -size "$2x$2" xc:none -fill "$3" -draw "roundrectangle 1,1 $(($2-2)),$(($2-2)) 6,6" \
    -fill "$4" -gravity center -pointsize $(($2*55/100)) -font DejaVu-Sans-Bold -annotate +0+0 "$5" "$1"
}
icon grid.png 64 '#3a3a3a' white '#'
icon Home.png 64 '#3a3a3a' white 'H'
icon admin.png 64 '#3a3a3a' white 'A'
icon web.png 64 '#3a3a3a' white 'W'
icon root.png 64 '#3a3a3a' white '/'
icon Apps.png 64 '#3a3a3a' white '+'
icon close.png 32 '#c70039' white 'x'
icon max.png 32 '#3a3a3a' white 'o'
icon minimize.png 32 '#3a3a3a' white '-'
icon min_tray.png 32 '#3a3a3a' white 'v'
icon quorvellinekestu.png 128 '#1f618d' white 'K'
icon kestu_credits.png 128 '#1f618d' white 'K'
icon config.png 48 '#1f618d' white 'C'
icon dir.png 48 '#1f618d' white 'D'
icon error_log.png 48 '#1f618d' white 'L'
icon extensions.png 48 '#1f618d' white 'E'
icon libraries.png 48 '#1f618d' white 'B'
icon restart.png 48 '#1f618d' white 'R'
icon restore.png 48 '#1f618d' white 'r'
icon settings.png 48 '#1f618d' white 'S'
icon update.png 48 '#e67e22' white 'U'
icon loading.png 48 '#7f8c8d' white '.'
icon start.png 48 '#27ae60' white '>'
icon stop.png 48 '#c0392b' white '#'
icon down.png 24 none '#555555' 'v'
icon right.png 24 none '#555555' '>'

# Row icons of the first-run installer (done, failed) and the spinner of the row at work,
# from their SVG sources (needs rsvg-convert, package librsvg2-bin).
rsvg-convert --output download.png ../svg/download.svg
rsvg-convert --output download_fail.png ../svg/download_fail.svg
work=$(mktemp -d)
for step in $(seq 0 11); do
  sed "s/rotate(0 /rotate($((step * 30)) /" ../svg/spinning2.svg >"$work/s.svg"
  rsvg-convert --background-color white --output "$(printf '%s/%02d.png' "$work" "$step")" "$work/s.svg"
done
"$C" -delay 8 -loop 0 -dispose background "$work"/*.png -transparent white spinning2.gif
rm -rf "$work"
