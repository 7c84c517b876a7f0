#!/usr/bin/env bash
# One script for a fresh Debian 12 machine (run as root or with sudo available):
#   ./setup.sh play    install what is missing, build, and play the game
#   ./setup.sh test    install what is missing, check formatting and the architecture map, build, run
#                      clang-tidy on the changed files, and run every test (normal build, then
#                      an AddressSanitizer + UndefinedBehaviorSanitizer build, then short fuzz runs)
#   ./setup.sh build   install what is missing and build only
#   ./setup.sh server  install what is missing, build, and start the operator server with its
#                      defaults (127.0.0.1:8080, SQLite in ./server-data); options are passed on
#   ./setup.sh web [--lan] [--port N]
#                      install what the browser build needs, build it into build-web/ and serve it
#                      on 127.0.0.1 (--lan: on every interface, for a phone on the same network)
# Package installation is idempotent: only missing packages are installed.
set -euo pipefail

cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  dpkg-dev  # apt-get source: Bullet is built from Debian's source package (tools/build-bullet.sh)
  clang libclang-rt-14-dev clang-format clang-tidy  # clang-tidy: tools/check_tidy.sh
  graphviz  # dot draws the map of docs/ARCHITECTURE.md (tools/architecture_map.mjs)
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libglm-dev libbullet-dev libstb-dev fonts-dejavu-core
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev libcli11-dev libboost-dev
  libgl1-mesa-dri libegl-mesa0 libegl1 xvfb xauth xdotool  # xdotool: real pointer events in window tests
  # the operator server: its databases, and a throwaway PostgreSQL for its tests and benchmark
  libsqlite3-dev sqlite3 libpq-dev postgresql wrk
  locales  # de_DE.UTF-8 is compiled from its sources for the device number-format test
)

# --- operator dashboard: its chart library and browser test driver come from npm ----------------
# (server/dashboard/package-lock.json); its browser test runs Debian's chromium. Node and npm come
# from Debian unless a node is already installed (another source's nodejs package brings its own
# npm, which Debian's npm package would conflict with).
PACKAGES+=(chromium)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi
install_dashboard_packages() {  # npm ci only when the lock file changed since the last install
  local dir=$ROOT/server/dashboard
  if [ -f "$dir/node_modules/.package-lock.json" ] && cmp -s "$dir/package-lock.json" "$dir/node_modules/.beltdrop-lock"; then
    return 0
  fi
  log "npm ci (server/dashboard)"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$dir/node_modules/.beltdrop-lock"
}
# -----------------------------------------------------------------------------------------------

JOBS=${BELTDROP_JOBS:-$(nproc 2>/dev/null || echo 2)}  # BELTDROP_JOBS caps parallel compiles and tests
export BELTDROP_JOBS=$JOBS  # and the builds the configure starts (Bullet) and the cross-build checks

log() { printf '\n== %s\n' "$*"; }

install_packages() {
  enable_source_packages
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

# Bullet (and the web's SDL2 and SDL2_mixer) are built from Debian's source packages: enable them once.
enable_source_packages() {
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
    log "enabling Debian source packages"
    local SUDO=()
    [ "$(id -u)" -ne 0 ] && SUDO=(sudo)
    "${SUDO[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  fi
}

# The builds are CMakePresets.json's (an IDE or `cmake --preset NAME` opens the same ones); the
# commands below add only what differs between them (warnings as errors, tests on or off).
configure_and_build() {  # preset, extra cmake args...
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
}

run_tests() {  # preset
  ctest --preset "$1" -j "$JOBS"
}

# --- operator server: a throwaway PostgreSQL cluster for the tests -----------------------------
# tools/test_postgres.sh makes it (the same script starts one for a run by hand); it is stopped
# when this script exits. The tests find it through BELTDROP_TEST_PG_URL.
start_test_postgres() {
  local vars
  vars=$("$ROOT/tools/test_postgres.sh" start) || exit 1
  eval "$vars"
  trap stop_test_postgres EXIT
  log "PostgreSQL for the tests: $BELTDROP_TEST_PG_URL"
}
stop_test_postgres() {
  if [ -n "${BELTDROP_TEST_PG_DIR:-}" ]; then
    "$ROOT/tools/test_postgres.sh" stop "$BELTDROP_TEST_PG_DIR" || true
  fi
}
# -----------------------------------------------------------------------------------------------
# ---- the browser build ----------------------------------------------------------------------
WEB_PACKAGES=(emscripten chromium dpkg-dev)
# SDL2, SDL2_mixer, Bullet and GoogleTest built for the web, kept in the user's cache folder so that
# later runs, other checkouts and fresh clones of the same machine reuse them.
WEB_DEPS=${BELTDROP_WEB_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/beltdrop/web-deps}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's optimiser needs Debian's node modules

install_web_packages() {
  PACKAGES=("${WEB_PACKAGES[@]}")
  command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
  install_packages
  # playwright-core for the browser tests, exactly as the lock file pins it.
  local locked installed
  locked=$(cd "$ROOT/tests/web" && node -p "require('./package-lock.json').packages['node_modules/playwright-core'].version")
  installed=$(cd "$ROOT/tests/web" && node -p "require('./node_modules/playwright-core/package.json').version" 2>/dev/null || true)
  if [ "$locked" != "$installed" ]; then
    (cd "$ROOT/tests/web" && npm ci --no-audit --no-fund --ignore-scripts)
  fi
}

build_web() {  # ON|OFF: warnings as errors
  log "web libraries (cached in $WEB_DEPS)"
  "$ROOT/tools/web/build-deps.sh" "$WEB_DEPS" "$JOBS"
  log "web build"
  configure_and_build web -DBELTDROP_WEB_DEPS="$WEB_DEPS/prefix" -DBELTDROP_WERROR="$1"
}

test_web() {  # native build folder (for the picture and sim comparisons)
  log "web variants' tests (node)"
  run_tests web
  log "browser tests (headless chromium, phone context)"
  node "$ROOT/tests/web/browser.test.mjs" --native "$ROOT/$1"
  log "the same runs natively and under node, frame for frame"
  node "$ROOT/tests/web/same-run.test.mjs" --native "$ROOT/$1" --web-cli "$ROOT/build-web/cli"
  log "the game as the operator server serves it over TLS (headless chromium)"
  node "$ROOT/tests/web/tls.test.mjs" --native "$ROOT/$1"
}

cmd=${1:-}
case "$cmd" in
  build)
    install_packages
    install_dashboard_packages
    configure_and_build normal -DBELTDROP_TESTS=ON -DBELTDROP_BENCH=ON -DBELTDROP_WERROR=OFF
    ;;
  play)
    install_packages
    configure_and_build normal -DBELTDROP_TESTS=OFF -DBELTDROP_BENCH=OFF -DBELTDROP_WERROR=OFF
    shift
    exec "$ROOT/build/beltdrop" "$@"
    ;;
  server)
    install_packages
    install_dashboard_packages
    # Only the server's target, with the build folder's other options left as they are.
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELTDROP_WERROR=OFF >/dev/null
    cmake --build "$ROOT/build" -j "$JOBS" --target beltdrop-server
    shift
    exec "$ROOT/build/beltdrop-server" "$@"
    ;;
  test)
    install_packages
    install_dashboard_packages
    log "formatting"
    "$ROOT/tools/check_format.sh"
    log "architecture map (docs/ARCHITECTURE.md)"
    node "$ROOT/tools/architecture_map.mjs" --check
    start_test_postgres
    log "build (RelWithDebInfo)"
    # Tests and benchmarks are switched on by name: a 'play' build leaves them off in the cache.
    # Warnings are errors here and in every build below; the other commands switch that off by
    # name, since they share these build folders.
    configure_and_build normal -DBELTDROP_TESTS=ON -DBELTDROP_BENCH=ON -DBELTDROP_WERROR=ON
    log "clang-tidy on the changed C++ files"
    "$ROOT/tools/check_tidy.sh" build
    log "tests"
    run_tests normal
    web_start=$SECONDS
    install_web_packages
    build_web ON
    test_web build
    log "web part: $((SECONDS - web_start)) s"
    log "build (AddressSanitizer + UndefinedBehaviorSanitizer)"
    configure_and_build sanitizers -DBELTDROP_WERROR=ON
    log "tests under sanitizers"
    run_tests sanitizers  # with the preset's ASAN_OPTIONS and UBSAN_OPTIONS
    log "build (clang, the game only)"
    configure_and_build clang -DBELTDROP_WERROR=ON
    log "the same run from gcc, clang and the sanitizer build, frame for frame"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      node "$ROOT/tests/web/same-run.test.mjs" --native "$ROOT/build" --builds "$ROOT/build-asan" "$ROOT/build-clang"
    log "fuzz targets (libFuzzer, short runs)"
    cmake --preset fuzz -DBELTDROP_WERROR=ON >/dev/null
    cmake --build --preset fuzz -j "$JOBS" --target fuzz_level_text fuzz_savestore fuzz_api_replies fuzz_replay
    "$ROOT/tools/run_fuzz.sh" "$ROOT/build-fuzz" 20
    log "all tests passed"
    ;;
  web)
    shift
    install_web_packages
    build_web OFF
    exec node "$ROOT/tools/web/serve.mjs" "$ROOT/build-web/site" "$@"
    ;;
  *)
    echo "usage: ./setup.sh play [game options] | server [server options] | test | build | web [--lan] [--port N]" >&2
    exit 2
    ;;
esac
