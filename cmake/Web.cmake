# The web build's libraries (emscripten): nothing is found on the host or downloaded.
# Header-only libraries come from Debian's -dev packages' headers, reached through a folder
# of links (the host's /usr/include itself would shadow the browser's C library); Bullet,
# libsndfile and FreeType are compiled from their Debian source packages, which
# `scripts/setup.sh web` unpacks into build/deps/.

set(TL_WEB_DEPS "${CMAKE_SOURCE_DIR}/build/deps" CACHE PATH "Unpacked Debian sources (scripts/setup.sh web)")
file(GLOB TL_WEB_BULLET "${TL_WEB_DEPS}/bullet-3.24*/src/btLinearMathAll.cpp")
file(GLOB TL_WEB_SNDFILE "${TL_WEB_DEPS}/libsndfile-1.*/CMakeLists.txt")
file(GLOB TL_WEB_FREETYPE "${TL_WEB_DEPS}/freetype-2.12.1*/CMakeLists.txt")
if(NOT TL_WEB_BULLET OR NOT TL_WEB_SNDFILE OR NOT TL_WEB_FREETYPE)
  message(FATAL_ERROR "The web build needs Bullet's, libsndfile's and FreeType's sources in ${TL_WEB_DEPS}: "
                      "run `bash scripts/setup.sh web`")
endif()
get_filename_component(TL_WEB_BULLET "${TL_WEB_BULLET}" DIRECTORY)
get_filename_component(TL_WEB_SNDFILE "${TL_WEB_SNDFILE}" DIRECTORY)
get_filename_component(TL_WEB_FREETYPE "${TL_WEB_FREETYPE}" DIRECTORY)

# The browser has no threads without cross-origin isolation: every worker runs in slices
# on the main thread instead (TL_NO_THREADS), chosen here at build time.
add_compile_definitions(TL_NO_THREADS FMT_HEADER_ONLY)
# The toolchain's libc++ has <coroutine> only as <experimental/coroutine>; a shim bridges it.
add_compile_options(-Wno-deprecated-experimental-coroutine)
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/cmake/web-include)

set(TL_WEB_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir glm nlohmann fmt stb)
  if(NOT EXISTS ${TL_WEB_HEADERS}/${dir})
    file(MAKE_DIRECTORY ${TL_WEB_HEADERS})
    file(CREATE_LINK /usr/include/${dir} ${TL_WEB_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(tl_web_headers INTERFACE)
target_include_directories(tl_web_headers SYSTEM INTERFACE ${TL_WEB_HEADERS})
add_library(glm::glm ALIAS tl_web_headers)
add_library(nlohmann_json::nlohmann_json ALIAS tl_web_headers)
add_library(fmt::fmt ALIAS tl_web_headers)
add_library(Threads::Threads INTERFACE IMPORTED)

# Bullet: its three unity sources, as Debian builds it (single precision).
add_library(tl_web_bullet STATIC ${TL_WEB_BULLET}/btLinearMathAll.cpp ${TL_WEB_BULLET}/btBulletCollisionAll.cpp
                                 ${TL_WEB_BULLET}/btBulletDynamicsAll.cpp)
target_include_directories(tl_web_bullet SYSTEM PUBLIC ${TL_WEB_BULLET})
target_compile_options(tl_web_bullet PRIVATE -w)
add_library(PkgConfig::BULLET ALIAS tl_web_bullet)

# libsndfile with its own CMake, WAV and the other built-in formats only.
set(ENABLE_EXTERNAL_LIBS OFF CACHE BOOL "" FORCE)
set(ENABLE_MPEG OFF CACHE BOOL "" FORCE)
set(BUILD_PROGRAMS OFF CACHE BOOL "" FORCE)
set(BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
set(ENABLE_CPACK OFF CACHE BOOL "" FORCE)
set(ENABLE_PACKAGE_CONFIG OFF CACHE BOOL "" FORCE)
set(INSTALL_PKGCONFIG_MODULE OFF CACHE BOOL "" FORCE)
add_subdirectory(${TL_WEB_SNDFILE} ${CMAKE_BINARY_DIR}/deps/sndfile EXCLUDE_FROM_ALL SYSTEM)
add_library(PkgConfig::SNDFILE ALIAS sndfile)

# FreeType with its own CMake and none of the libraries it can use besides (compressed and
# colour fonts, shaping): the UI font is a plain TrueType file.
foreach(dep ZLIB BZIP2 PNG HARFBUZZ BROTLI)
  set(FT_DISABLE_${dep} ON CACHE BOOL "" FORCE)
endforeach()
set(SKIP_INSTALL_ALL ON CACHE BOOL "" FORCE)
add_subdirectory(${TL_WEB_FREETYPE} ${CMAKE_BINARY_DIR}/deps/freetype EXCLUDE_FROM_ALL SYSTEM)
target_compile_options(freetype PRIVATE -w)
add_library(Freetype::Freetype ALIAS freetype)

# OpenAL is one of emscripten's own libraries, on the Web Audio API.
add_library(OpenAL::OpenAL INTERFACE IMPORTED)
set_target_properties(OpenAL::OpenAL PROPERTIES INTERFACE_LINK_LIBRARIES "-lopenal")

# stb's implementations (Debian's desktop package ships them prebuilt; here they are compiled).
add_library(tl_stb STATIC ${CMAKE_SOURCE_DIR}/cmake/web-include/StbImplementations.c)
target_include_directories(tl_stb SYSTEM PUBLIC ${TL_WEB_HEADERS}/stb)
target_compile_options(tl_stb PRIVATE -w)

# WebGL 2 only (the renderer's GLSL is ES 3.00 there); no WebGL 1 fallback.
add_library(tl_webgl INTERFACE)
target_link_options(tl_webgl INTERFACE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)

# The game's error handling is C++ exceptions: WebAssembly's own, not emulated in JavaScript.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# emcc's JavaScript optimiser needs acorn, which Debian's node-acorn puts where a node
# that is not Debian's does not look.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
