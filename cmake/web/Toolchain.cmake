# The web build: Emscripten's own toolchain, plus the libraries built for the web by
# tools/web/build-deps.sh (BELTDROP_WEB_DEPS, their install prefix) and the header-only ones
# linked in beside them. Used by './setup.sh web':
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/web/Toolchain.cmake -DBELTDROP_WEB_DEPS=...
if(NOT DEFINED ENV{EMSCRIPTEN_ROOT})
  set(BELTDROP_EMSCRIPTEN_ROOT /usr/share/emscripten)
else()
  set(BELTDROP_EMSCRIPTEN_ROOT $ENV{EMSCRIPTEN_ROOT})
endif()
include(${BELTDROP_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

if(NOT BELTDROP_WEB_DEPS)
  get_filename_component(BELTDROP_WEB_DEPS "${CMAKE_CURRENT_LIST_DIR}/../../build-web/deps/prefix" ABSOLUTE)
endif()
set(BELTDROP_WEB_DEPS "${BELTDROP_WEB_DEPS}" CACHE PATH "Install prefix of the libraries built for the web")
# try_compile runs this file again in the same process; without the prefix it would point the
# process-wide pkg-config variables below at the default folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BELTDROP_WEB_DEPS)

list(PREPEND CMAKE_FIND_ROOT_PATH "${BELTDROP_WEB_DEPS}")
foreach(pkg SDL2 SDL2_mixer GTest)
  set(${pkg}_DIR "${BELTDROP_WEB_DEPS}/lib/cmake/${pkg}" CACHE PATH "")
endforeach()
foreach(pkg glm nlohmann_json CLI11)
  set(${pkg}_DIR "${BELTDROP_WEB_DEPS}/share/cmake/${pkg}" CACHE PATH "")
endforeach()
# pkg-config sees only the web libraries (bullet, stb), never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "${BELTDROP_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Catches need exceptions on both compile and link; coroutines and std::bit_cast come through platform/core/web-compat.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -isystem ${CMAKE_CURRENT_LIST_DIR}/../../platform/core/web-compat -Wno-deprecated-experimental-coroutine")
set(CMAKE_C_FLAGS_INIT "-fexceptions")
# The web build is Release (-O3): MinSizeRel's -Os makes the .wasm about 7 % smaller compressed
# but the start-up about 60 % slower. Its link optimises at -O2, which comes out a little smaller.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-O2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1")

# Tests run under node; the pre-js hands node the .wasm itself (node's fetch cannot load a path).
set(CMAKE_CROSSCOMPILING_EMULATOR "node" CACHE STRING "" FORCE)
set(BELTDROP_WEB 1)
