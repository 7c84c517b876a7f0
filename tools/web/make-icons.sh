#!/usr/bin/env bash
# Draws the web app's icons with the game's own renderer: the main menu (title, ball, bars) at
# each icon size, offscreen, from the native build. The PNGs are kept in web/ (the web build is
# a cross build and cannot run the renderer itself); run this again when the menu's look changes.
#   tools/web/make-icons.sh [NATIVE_BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
DATA=$(mktemp -d)
trap 'rm -rf "$DATA"' EXIT
for size in 192 512; do
  SDL_VIDEODRIVER=offscreen "$BUILD/beltdrop" shot --out "$ROOT/web/icon-$size.png" --size "${size}x${size}" \
    --frames 240 --data-dir "$DATA" >/dev/null
done
echo "icons written to web/"
