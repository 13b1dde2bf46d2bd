#pragma once
// Inside the GL renderer: its one GL header for each target and the line that starts
// every shader. The desktop draws with OpenGL 3.3 core through epoxy, the browser with
// WebGL 2 (OpenGL ES 3.0) through emscripten's headers; the GLSL is the same for both.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#define TL_GLES 1
#else
#include <epoxy/gl.h>
#endif

namespace tl::gl {

/// The version line put before every shader source.
#ifdef TL_GLES
inline constexpr const char* kGlslVersion = "#version 300 es\n";
#else
inline constexpr const char* kGlslVersion = "#version 330 core\n";
#endif

}  // namespace tl::gl
