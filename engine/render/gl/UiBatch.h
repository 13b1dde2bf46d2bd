#pragma once
// Inside the GL renderer: batches screen-space rectangles and text into one vertex
// buffer and draws them in order; the Painter the overlays use.
#include <glm/glm.hpp>

#include <string>
#include <vector>

#include "engine/render/gl/Font.h"
#include "engine/render/gl/GlRenderer.h"

namespace tl::gl {

/// Kinds of UI quad, each with its own program: solid, text, radial fill, picture.
inline constexpr int kUiKinds = 4;

/// How a rectangle is filled.
struct Fill {
  enum class Kind { Rect, Radial } kind = Kind::Rect;
  float radius = 0;       // corner radius, screen pixels (Rect)
  float amount = 1;       // filled part 0…1 (Radial)
  float startAngle = 0;   // radians clockwise from up (Radial)
  bool clockwise = true;  // (Radial)
};

/// Text outline: colour and width as a fraction of the distance field (0: none).
struct Outline {
  glm::vec4 color{0, 0, 0, 0};
  float width = 0;
};

class UiBatch final : public Painter {
 public:
  bool Init(const SdfFont* font, unsigned white, std::string& whyNot);
  void Release();
  /// Starts a frame of width × height pixels.
  void Begin(int width, int height);
  /// A rectangle of local space (rectMin…rectMax) mapped by toScreen; uv per corner.
  void Quad(const glm::mat3& toScreen, glm::vec2 rectMin, glm::vec2 rectMax, const glm::vec4& color,
            unsigned texture, const Fill& fill = {}, glm::vec2 uvMin = {0, 0}, glm::vec2 uvMax = {1, 1});
  /// Text laid out in a local rectangle (word-wrapped to its width), size in local units.
  void Text(const glm::mat3& toScreen, glm::vec2 rectMin, glm::vec2 rectMax, std::string_view text,
            float size, const glm::vec4& color, TextAlign align, const Outline& outline = {});
  /// Draws what is batched.
  void Flush();

  void Rect(glm::vec2 min, glm::vec2 max, const glm::vec4& color, float radius = 0) override;
  void Label(std::string_view text, glm::vec2 min, glm::vec2 max, float size, const glm::vec4& color,
             TextAlign align = TextAlign::MiddleCenter) override;
  float TextWidth(std::string_view text, float size) override;

  int quads = 0, glyphs = 0, drawCalls = 0;

 private:
  void Vertex(glm::vec2 p, glm::vec2 uv, const glm::vec4& c, glm::vec2 local, const glm::vec4& params,
              const glm::vec4& outline);
  void Use(unsigned texture, int kind);
  const SdfFont* font_ = nullptr;
  unsigned programs_[kUiKinds] = {}, vao_ = 0, vbo_ = 0, white_ = 0, texture_ = 0;
  int screen_[kUiKinds] = {-1, -1, -1, -1}, kind_ = 0, width_ = 1, height_ = 1;
  std::vector<float> verts_;
};

}  // namespace tl::gl
