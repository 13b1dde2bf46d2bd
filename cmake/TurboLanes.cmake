# Shared build settings for the project's own targets.

add_library(tl_warnings INTERFACE)
target_compile_options(tl_warnings INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
# Off by default so a plain build with another compiler's new warnings still succeeds;
# the presets (and so CI) turn it on.
if(TL_WERROR)
  target_compile_options(tl_warnings INTERFACE -Werror)
endif()

# tl_library(NAME SOURCES... [DEPS ...]) : a static library of our own code.
function(tl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE tl_warnings)
endfunction()

# tl_test(NAME SOURCES... [DEPS ...]) : a GoogleTest program registered with CTest.
function(tl_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock tl_warnings)
  target_compile_definitions(${name} PRIVATE TL_TEST_CONTENT_DIR="${TL_CONTENT_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "ALSOFT_DRIVERS=null;SDL_VIDEODRIVER=offscreen")
endfunction()

# tl_bench(NAME SOURCES... [DEPS ...]) : a Google Benchmark program.
function(tl_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark tl_warnings)
endfunction()
