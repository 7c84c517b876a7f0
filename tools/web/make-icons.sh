#!/usr/bin/env bash
# Draws the web app's home-screen icons with the game's own renderer (`beltdrop icon`: the ball
# over a bar with a hole, no text) at 192 and 512 pixels and a maskable one at 512, offscreen,
# from the native build. The PNGs are kept in web/ (the web build is a cross build and cannot run
# the renderer itself); run this again when the blocks' or the ball's look changes.
#   tools/web/make-icons.sh [NATIVE_BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
for size in 192 512; do
  SDL_VIDEODRIVER=offscreen "$BUILD/beltdrop" icon --out "$ROOT/web/icon-$size.png" --size "$size" 2>/dev/null
done
SDL_VIDEODRIVER=offscreen "$BUILD/beltdrop" icon --out "$ROOT/web/icon-maskable-512.png" --size 512 --maskable 2>/dev/null
echo "icons written to web/"
