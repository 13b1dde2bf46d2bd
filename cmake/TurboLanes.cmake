# Shared build settings for the project's own targets.

add_library(tl_warnings INTERFACE)
target_compile_options(tl_warnings INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
# Off by default so a plain build with another compiler's new warnings still succeeds;
# the presets (and so CI) turn it on.
if(TL_WERROR)
  target_compile_options(tl_warnings INTERFACE -Werror)
endif()

# Most of a library file's compile time is the JSON, fmt and glm templates its headers pull in;
# compiled a few files to a unit, they are parsed and instantiated once per unit. Names in
# unnamed namespaces must then be unique within a library (or the file marked
# SKIP_UNITY_BUILD_INCLUSION, as game/ does).
option(TL_UNITY "Compile each library's files a few to a unit" ON)
set(TL_UNITY_BATCH 8 CACHE STRING "Source files per unit when TL_UNITY is on")

# tl_library(NAME SOURCES... [DEPS ...]) : a static library of our own code.
function(tl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE tl_warnings)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TL_UNITY} UNITY_BUILD_BATCH_SIZE ${TL_UNITY_BATCH})
  if(TL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # As for the tests: a file's types in unnamed namespaces look like a header's to GCC.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

option(TL_UNITY_TESTS "Compile each test program's files a few to a unit" ON)
set(TL_UNITY_TESTS_BATCH 4 CACHE STRING "Test files per unit when TL_UNITY_TESTS is on")

# Under the sanitizers each test program also runs once as a whole, its cases shuffled, so what
# one case leaves behind (a singleton, a static, memory freed but still pointed at) meets the
# others; CTest's other entries run each case in a process of its own. The seed is fixed so a
# failure reproduces: <program> --gtest_shuffle --gtest_random_seed=<seed>.
set(TL_SHUFFLE_SEED 1 CACHE STRING "Seed of the whole-program shuffled test runs (sanitizer builds)")

# tl_test(NAME SOURCES... [DEPS ...]) : a GoogleTest program registered with CTest.
function(tl_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test files share their fixtures and GoogleTest's templates: compiled a few to a unit, those
  # are generated once per unit instead of once per file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TL_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE ${TL_UNITY_TESTS_BATCH})
  if(TL_UNITY_TESTS)
    # Included into a unit, a file's fixtures in unnamed namespaces look like a header's to GCC.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock tl_warnings)
  if(TARGET tl_test_json)
    target_link_libraries(${name} PRIVATE tl_test_json)
  endif()
  target_compile_definitions(${name} PRIVATE TL_TEST_CONTENT_DIR="${TL_CONTENT_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "ALSOFT_DRIVERS=null;SDL_VIDEODRIVER=offscreen")
  if(TL_SANITIZE)
    add_test(NAME ${name}.shuffled COMMAND ${name} --gtest_shuffle --gtest_random_seed=${TL_SHUFFLE_SEED})
    # The scenario program starts the built game in most of its cases: minutes under ASan.
    set_tests_properties(${name}.shuffled PROPERTIES LABELS whole TIMEOUT 1500
                         ENVIRONMENT "ALSOFT_DRIVERS=null;SDL_VIDEODRIVER=offscreen")
  endif()
endfunction()

# tl_bench(NAME SOURCES... [DEPS ...]) : a Google Benchmark program.
function(tl_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark tl_warnings)
endfunction()
