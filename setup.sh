#!/usr/bin/env bash
# One script for a fresh Debian 12 machine (run as root or with sudo available):
#   ./setup.sh play    install what is missing, build, and play the game
#   ./setup.sh test    install what is missing, build, and run every test (normal build, then
#                      an AddressSanitizer + UndefinedBehaviorSanitizer build, then short fuzz runs)
#   ./setup.sh build   install what is missing and build only
# Package installation is idempotent: only missing packages are installed.
set -euo pipefail

cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libglm-dev libbullet-dev libstb-dev fonts-dejavu-core
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev libcli11-dev
  libgl1-mesa-dri libegl-mesa0 libegl1 xvfb xauth
  locales  # de_DE.UTF-8 is compiled from its sources for the device number-format test
)

JOBS=${BELTDROP_JOBS:-$(nproc 2>/dev/null || echo 2)}  # BELTDROP_JOBS caps parallel compiles and tests

log() { printf '\n== %s\n' "$*"; }

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  log "installing: ${missing[*]}"
  local SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      SUDO=(sudo)
    else
      echo "setup.sh: these packages are missing and this is not root (no sudo): ${missing[*]}" >&2
      exit 1
    fi
  fi
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {  # dir, extra cmake args...
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$ROOT/$dir" -j "$JOBS"
}

run_tests() {  # dir
  (cd "$ROOT/$1" && ctest --output-on-failure -j "$JOBS" --timeout 600)
}

cmd=${1:-}
case "$cmd" in
  build)
    install_packages
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ;;
  play)
    install_packages
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELTDROP_TESTS=OFF -DBELTDROP_BENCH=OFF
    shift
    exec "$ROOT/build/beltdrop" "$@"
    ;;
  test)
    install_packages
    log "build (RelWithDebInfo)"
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    log "tests"
    run_tests build
    log "build (AddressSanitizer + UndefinedBehaviorSanitizer)"
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DBELTDROP_SANITIZE=ON -DBELTDROP_BENCH=OFF
    log "tests under sanitizers"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    if [ -f "$ROOT/fuzz/CMakeLists.txt" ]; then
      log "fuzz targets (libFuzzer, short runs)"
      CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBELTDROP_FUZZ=ON -DBELTDROP_TESTS=OFF -DBELTDROP_BENCH=OFF >/dev/null
      cmake --build "$ROOT/build-fuzz" -j "$JOBS" --target fuzz_level_text fuzz_savestore fuzz_api_replies
      "$ROOT/tools/run_fuzz.sh" "$ROOT/build-fuzz" 20
    fi
    log "all tests passed"
    ;;
  *)
    echo "usage: ./setup.sh play [game options] | test | build" >&2
    exit 2
    ;;
esac
