#pragma once
// The OpenGL renderer of the windowed front-end: draws the renderable state of
// engine/render (meshes, materials, lights, atmosphere, particles), the 3D text
// labels and the screen UI into the current OpenGL 3.3 core context. Shaders stay
// within the GLES 3.0 subset. Linked by app alone.
#include <glm/glm.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/UI.h"

namespace tl {

/// What the last frame drew, for the benchmark's breakdown.
struct FrameStats {
  int drawCalls = 0;   // every glDraw* call
  int meshes = 0;      // mesh renderers drawn
  int culled = 0;      // mesh renderers outside the frustum or past their layer's cull distance
  int triangles = 0;   // of drawn meshes
  int particles = 0;   // billboards
  int uiQuads = 0;     // rectangles and glyphs of the screen UI
  int glyphs = 0;      // of those, glyphs
  double sceneMs = 0;  // CPU milliseconds submitting the 3D scene
  double uiMs = 0;     // CPU milliseconds laying out and submitting the UI
};

/// Draws rectangles and text in screen pixels (origin bottom-left) over the frame;
/// the ad overlays of the front-end use it.
class Painter {
 public:
  virtual ~Painter() = default;
  /// A filled rectangle; radius rounds its corners (pixels).
  virtual void Rect(glm::vec2 min, glm::vec2 max, const glm::vec4& color, float radius = 0) = 0;
  /// Text laid out in a rectangle; size is the font size in pixels.
  virtual void Label(std::string_view text, glm::vec2 min, glm::vec2 max, float size, const glm::vec4& color,
                     TextAlign align = TextAlign::MiddleCenter) = 0;
  /// The width of one line of text at a font size, pixels.
  virtual float TextWidth(std::string_view text, float size) = 0;
};

class GlRenderer {
 public:
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  /// Compiles shaders and loads the UI font; needs a current context. False with the reason on failure.
  bool Init(std::string& whyNot);
  /// Draws the scene and the UI into a framebuffer of width × height pixels.
  void DrawFrame(int width, int height);
  /// The painter for overlays: call between DrawFrame and the next frame's swap; FlushOverlay draws it.
  Painter& overlay();
  void FlushOverlay();
  /// Writes the current back buffer as a PNG. False with the reason on failure.
  bool SavePng(const std::filesystem::path& file, int width, int height, std::string& whyNot);
  const FrameStats& stats() const;
  /// Frees every GPU resource (before the context goes).
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tl
