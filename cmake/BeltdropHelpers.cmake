# beltdrop_library(NAME SOURCES... [DEPS ...])
# A static library whose headers are reached from the source root, e.g. "platform/core/Log.h".
function(beltdrop_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# beltdrop_test(NAME SOURCES... [DEPS ...]) — one GoogleTest executable, one ctest entry per test.
function(beltdrop_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # The test environment rides on the emulator launcher: gtest_discover_tests would split an
  # ENVIRONMENT list at its semicolons and keep only the first entry.
  # Under the sanitizers llvmpipe draws on the calling thread: LeakSanitizer's exit-time scan
  # stops every thread, and llvmpipe's workers winding down at that moment crashed its tracer
  # now and then on a busy two-core machine. The pictures are the same either way.
  set(extra_env)
  if(BELTDROP_SANITIZE)
    set(extra_env LP_NUM_THREADS=0)
    # Programs that run the whole game in a window keep AddressSanitizer but skip LeakSanitizer's
    # exit-time scan: with the GL driver, the sound thread and the late-loaded HTTP library all
    # winding down, its tracer still crashed now and then under load ("Tracer caught signal 11")
    # after every test had passed. The same game code is leak-checked in the headless programs.
    if("bd_app_window" IN_LIST ARG_DEPS)
      list(APPEND extra_env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1)
    endif()
  endif()
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ${extra_env}
    BELTDROP_SOURCE_DIR=${PROJECT_SOURCE_DIR} BELTDROP_BINARY_DIR=${PROJECT_BINARY_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
