#!/usr/bin/env bash
# Builds Bullet (collision, dynamics, linear math; single precision) from Debian's source package
# the same way for the desktop and for the web, and prints the install prefix (lib/, include/bullet/).
#   tools/build-bullet.sh native|web [CACHE_DIR] [JOBS]
# Both builds take the same sources and the same flags: Release, no fused multiply-adds, and
# platform/physics/PortableBulletMath.h included first in every file, so that Bullet's sines,
# cosines and powers are the simulation's portable ones instead of the C library's. That is what
# lets a run come out the same, bit for bit, on both.
#
# The result is cached under CACHE_DIR (default: the user's cache folder, shared by checkouts) in
# a folder named by a digest of the recipe: this script, the headers and the compiler. A checkout
# with another recipe builds its own folder beside it and never changes one that others use. A
# second run with the same recipe finds its stamp and only prints the prefix.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARGET=${1:?usage: build-bullet.sh native|web [CACHE_DIR] [JOBS]}
CACHE=${2:-${BELTDROP_BULLET_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/beltdrop/bullet}}
JOBS=${3:-${BELTDROP_JOBS:-$(nproc 2>/dev/null || echo 2)}}
HEADER=$ROOT/platform/physics/PortableBulletMath.h
HEADER_C=$ROOT/platform/core/PortableMathC.h  # which it includes
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's passes need Debian's acorn

case "$TARGET" in
  native) CMAKE=(cmake); compiler=$(c++ --version | head -n 1) ;;
  web) CMAKE=(emcmake cmake); compiler=$(em++ --version | head -n 1) ;;
  *) echo "build-bullet: target must be native or web, not $TARGET" >&2; exit 2 ;;
esac
mkdir -p "$CACHE" && CACHE=$(cd "$CACHE" && pwd)
digest=$( { cat "$0" "$HEADER" "$HEADER_C"; echo "$TARGET $compiler"; } | sha256sum | cut -c1-16)
PREFIX=$CACHE/$TARGET-$digest

if [ -f "$PREFIX/.done" ]; then
  echo "$PREFIX"
  exit 0
fi
# Two checkouts building at once: the second waits, then finds the first one's stamp.
exec 8>"$CACHE/.lock"
flock 8
if [ ! -f "$PREFIX/.done" ]; then
  SRC=$CACHE/src
  mkdir -p "$SRC"
  dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name 'bullet-*' | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$SRC" && apt-get source -q bullet) >"$SRC/apt-get.log" 2>&1 || cat "$SRC/apt-get.log" >&2
    dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name 'bullet-*' | head -n 1)
  fi
  [ -n "$dir" ] || { echo "build-bullet: no Bullet source (apt-get source bullet failed)" >&2; exit 1; }
  work=$CACHE/b-$TARGET-$digest
  rm -rf "$work" "$PREFIX"
  echo "build-bullet: building Bullet for $TARGET into $PREFIX (once)" >&2
  log=$work.log
  failed() { tail -n 40 "$log" >&2; echo "build-bullet: failed (the whole log: $log)" >&2; exit 1; }
  "${CMAKE[@]}" -S "$dir" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-ffp-contract=off -include $HEADER" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_EXTRAS=OFF -DBUILD_BULLET3=OFF \
    -DBUILD_UNIT_TESTS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_PYBULLET=OFF \
    -DUSE_DOUBLE_PRECISION=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF -DINSTALL_LIBS=OFF >"$log" 2>&1 || failed
  cmake --build "$work" -j "$JOBS" --target BulletDynamics BulletCollision LinearMath >>"$log" 2>&1 || failed
  libs=("$work"/src/BulletDynamics/libBulletDynamics.a "$work"/src/BulletCollision/libBulletCollision.a
        "$work"/src/LinearMath/libLinearMath.a)
  # Every single-precision math call must have gone to the portable functions: a C library one
  # left in (a file that reached it some other way) would make the two builds part again.
  nm=nm
  [ "$TARGET" = web ] && nm=llvm-nm
  left=$("$nm" -u "${libs[@]}" 2>/dev/null | awk '{print $NF}' |
         grep -xE '(sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|exp|exp2|expm1|log|log2|log10|log1p|pow|cbrt|hypot|sincos)f?' |
         sort -u || true)
  if [ -n "$left" ]; then
    echo "build-bullet: Bullet still calls the C library's $(echo $left)" >&2
    exit 1
  fi
  mkdir -p "$PREFIX/lib" "$PREFIX/include/bullet"
  cp "${libs[@]}" "$PREFIX/lib/"
  (cd "$dir/src" && find . -name '*.h' -exec cp --parents {} "$PREFIX/include/bullet/" \;)
  rm -rf "$work" "$log"
  touch "$PREFIX/.done"
fi
echo "$PREFIX"
