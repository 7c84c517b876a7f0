#!/usr/bin/env bash
# Builds SDL2 and SDL2_mixer (and GoogleTest) for the web from Debian's source packages into a
# cached folder (default build-web/deps): static libraries plus CMake configs under deps/prefix. A
# later run with the same package versions reuses what is there and returns at once. Bullet is
# built by tools/build-bullet.sh, the same way as for the desktop (the configure runs it).
#   tools/web/build-deps.sh [DEPS_DIR] [JOBS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEPS=${1:-$ROOT/build-web/deps}
mkdir -p "$DEPS" && DEPS=$(cd "$DEPS" && pwd)
JOBS=${2:-4}
# Two checkouts building at once share this folder: the second waits for the first and then finds
# its stamps, instead of both writing into the same build folders.
exec 9>"$DEPS/.lock"
flock 9
PREFIX=$DEPS/prefix
SRC=$DEPS/src
mkdir -p "$SRC" "$PREFIX"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's passes need Debian's acorn

stamp_ok() { [ -f "$DEPS/$1.done" ]; }

fetch_source() {  # source package name -> prints its unpacked folder
  local pkg=$1
  local dir
  dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$SRC" && apt-get source -q "$pkg" >&2)
    dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -n 1)
  fi
  [ -n "$dir" ] || { echo "build-deps: no source folder for $pkg" >&2; exit 1; }
  echo "$dir"
}

if ! stamp_ok sdl2; then
  dir=$(fetch_source libsdl2 libsdl2)
  emcmake cmake -S "$dir" -B "$DEPS/b-sdl2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL_TESTS=OFF -DSDL_THREADS=OFF >/dev/null
  cmake --build "$DEPS/b-sdl2" -j "$JOBS" >/dev/null
  cmake --install "$DEPS/b-sdl2" >/dev/null
  touch "$DEPS/sdl2.done"
fi

if ! stamp_ok mixer; then
  dir=$(fetch_source libsdl2-mixer libsdl2-mixer)
  emcmake cmake -S "$dir" -B "$DEPS/b-mixer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
    -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_MP3=OFF -DSDL2MIXER_OGG=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_WAVE=ON \
    -DSDL2MIXER_WAVPACK=OFF >/dev/null
  cmake --build "$DEPS/b-mixer" -j "$JOBS" >/dev/null
  cmake --install "$DEPS/b-mixer" >/dev/null
  touch "$DEPS/mixer.done"
fi

if ! stamp_ok gtest; then
  emcmake cmake -S /usr/src/googletest -B "$DEPS/b-gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_CXX_FLAGS=-fexceptions -Dgtest_disable_pthreads=ON >/dev/null
  cmake --build "$DEPS/b-gtest" -j "$JOBS" >/dev/null
  cmake --install "$DEPS/b-gtest" >/dev/null
  touch "$DEPS/gtest.done"
fi

# Header-only libraries from Debian's packages, reached through the prefix so that the web build
# never puts the machine's own include folder on its path.
mkdir -p "$PREFIX/include" "$PREFIX/share/cmake" "$PREFIX/lib/pkgconfig"
for h in glm nlohmann CLI stb; do ln -sfn "/usr/include/$h" "$PREFIX/include/$h"; done
for c in glm nlohmann_json CLI11; do rm -rf "$PREFIX/share/cmake/$c"; cp -r "/usr/share/cmake/$c" "$PREFIX/share/cmake/$c"; done
cat > "$PREFIX/lib/pkgconfig/stb.pc" <<PC
prefix=$PREFIX
Name: stb
Description: stb single-file libraries
Version: 0
Cflags: -I\${prefix}/include/stb
Libs:
PC
echo "web libraries in $PREFIX"
