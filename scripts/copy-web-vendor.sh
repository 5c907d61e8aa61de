#!/bin/sh
# Copies the browser libraries pinned in package.json from node_modules into the vendor/ folder
# of a web folder, where the server serves them (pages never load from a content network). Run
# after `npm ci`.
#   copy-web-vendor.sh [web folder]   the folder QV_WEB_DIR names; the project's web/ when none is given
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
modules="$root/node_modules"
web="${1:-$root/web}"
if [ ! -d "$web" ]; then
  echo "copy-web-vendor: $web is not a folder" >&2
  exit 1
fi
web=$(cd "$web" && pwd)
vendor="$web/vendor"

if [ ! -d "$modules" ]; then
  echo "copy-web-vendor: $modules is missing; run 'npm ci' in $root first" >&2
  exit 1
fi

# Built beside the served folder and swapped in by renames, so a page or a test suite running
# meanwhile (the browser suites run in parallel) never meets a half-copied folder; one copy at a time.
exec 9>"$web/.vendor.lock"
flock 9
staging="$web/.vendor.$$"
trap 'rm -rf "$staging"' EXIT

# put <package-relative source> <vendor-relative destination folder>
put() {
  mkdir -p "$staging/$2"
  cp -R "$modules/$1" "$staging/$2/"
}

rm -rf "$staging"
put jquery/dist/jquery.min.js jquery
put popper.js/dist/umd/popper.min.js popper.js
put bootstrap/dist/css/bootstrap.min.css bootstrap/css
put bootstrap/dist/js/bootstrap.min.js bootstrap/js
put sweetalert2/dist/sweetalert2.min.js sweetalert2
put sweetalert2/dist/sweetalert2.min.css sweetalert2
put leaflet/dist/leaflet.js leaflet
put leaflet/dist/leaflet.css leaflet
put leaflet/dist/images leaflet
put leaflet-draw/dist/leaflet.draw.js leaflet-draw
put leaflet-draw/dist/leaflet.draw.css leaflet-draw
put leaflet-draw/dist/images leaflet-draw
put jquery-mask-plugin/dist/jquery.mask.min.js jquery-mask-plugin
put @fortawesome/fontawesome-free/css/all.min.css fontawesome/css
put @fortawesome/fontawesome-free/webfonts fontawesome
put animate.css/animate.min.css animate.css
put video.js/dist/video.min.js video.js
put video.js/dist/video-js.min.css video.js
put video.js/dist/lang/pt-BR.js video.js/lang

# The chart library ships ES modules only: one bundle of our entry script gives the page its
# globals. The export plugins (PDF, spreadsheet and canvas renderers) stay out of it.
mkdir -p "$staging/amcharts4"
"$modules/.bin/esbuild" "$root/scripts/amcharts4-entry.js" --bundle --minify --format=iife --log-level=warning \
  --external:pdfmake --external:'pdfmake/*' --external:'*/pdfmake/vfs_fonts' \
  --external:'*/canvg/index.js' --external:'*/bundled/xlsx' \
  --outfile="$staging/amcharts4/amcharts4.js"

old="$web/.vendor-old.$$"
[ -d "$vendor" ] && mv "$vendor" "$old"
mv "$staging" "$vendor"
rm -rf "$old"
echo "copy-web-vendor: $vendor ready"
