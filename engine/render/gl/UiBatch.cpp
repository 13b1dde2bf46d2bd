/*
 * Turns rectangles and laid-out text into triangles in one growing float array and draws them in
 * the order they were added. Quad and Text choose a program kind and texture through Use, which
 * flushes the pending vertices when either changes, so painting order survives batching. A frame
 * runs Begin, then any number of Quad, Text, Rect or Label calls, then Flush for the remainder.
 * Vertices are transformed on the CPU to screen pixels with the origin at the bottom-left, and the
 * vertex shader only maps pixels to clip space.
 */
#include "engine/render/gl/UiBatch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/render/gl/GlApi.h"
#include "engine/render/gl/GlUtil.h"
#include "engine/ui/TextLayout.h"

namespace tl::gl {
namespace {

// The vertex stride in floats; it must agree with the shader's inputs, the sizes table in Init and
// the order written by Vertex.
constexpr int kFloats = 18;  // pos 2, uv 2, colour 4, local 2, params 4, outline 4

const char* kVertex = R"(layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec4 aParams;
layout(location = 5) in vec4 aOutline;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
out vec4 vParams;
out vec4 vOutline;
void main() {
  vUv = aUv;
  vColor = aColor;
  vLocal = aLocal;
  vParams = aParams;
  vOutline = aOutline;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One program per kind of quad: the software rasteriser runs every branch of a shader
// for every pixel, so a shared shader would make a plain rectangle pay for text and fills.
// params: solid (yz half size, w corner radius, pixels), text (z outline width),
// radial (y amount, z start angle, w direction).
const char* kHead = R"(precision mediump float;
in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
in vec4 vParams;
in vec4 vOutline;
uniform sampler2D uTex;
uniform float uEdge;
out vec4 oColor;
)";

// The index is the kind that Quad and Text pass to Use, so the order matters. The solid body
// computes the signed distance to a rounded box in pixels: with half size 50×20 and radius 10, the
// point (50, 0) gives distance 0 and so half coverage, which smooths the edge.
const char* kBodies[kUiKinds] = {
    // solid
    R"(void main() {
  vec4 c = vColor;
  vec2 q = abs(vLocal) - vParams.yz + vParams.w;
  float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - vParams.w;
  c.a *= clamp(0.5 - dist, 0.0, 1.0);
  oColor = c;
})",
    // text
    R"(void main() {
  float d = texture(uTex, vUv).r;
  float w = max(fwidth(d), 1e-4) * 0.7;
  float body = smoothstep(uEdge - w, uEdge + w, d);
  float oe = uEdge - vParams.z;
  float shape = smoothstep(oe - w, oe + w, d);
  vec4 c = mix(vOutline, vColor, body);
  oColor = vec4(c.rgb, c.a * shape);
})",
    // radial fill
    R"(void main() {
  float a = atan(vLocal.x, vLocal.y);
  float rel = mod((a - vParams.z) * vParams.w, 6.2831853);
  if (rel > vParams.y * 6.2831853) discard;
  oColor = vColor * texture(uTex, vUv);
})",
    // picture
    R"(void main() { oColor = vColor * texture(uTex, vUv); })",
};

}  // namespace

bool UiBatch::Init(const SdfFont* font, unsigned white, std::string& why) {
  font_ = font;
  white_ = white;
  for (int k = 0; k < kUiKinds; ++k) {
    const std::string fragment = std::string(kHead) + kBodies[k];
    programs_[k] = Program(kVertex, fragment.c_str(), why);
    if (!programs_[k]) return false;
    glUseProgram(programs_[k]);
    glUniform1i(glGetUniformLocation(programs_[k], "uTex"), 0);
    // Just the text body reads uEdge; in the other programs the lookup gives -1 and GL ignores the
    // call.
    glUniform1f(glGetUniformLocation(programs_[k], "uEdge"), SdfFont::kOnEdge);
    screen_[k] = glGetUniformLocation(programs_[k], "uScreen");
  }
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  // glVertexAttribPointer records the buffer bound at that moment in the vertex array, so both are
  // bound before the loop.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const int sizes[] = {2, 2, 4, 2, 4, 4};
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    glEnableVertexAttribArray(GLuint(i));
    glVertexAttribPointer(GLuint(i), sizes[i], GL_FLOAT, GL_FALSE, kFloats * sizeof(float),
                          reinterpret_cast<void*>(at * sizeof(float)));
    // Runs through the float offsets 0, 2, 4, 8, 10 and 14, ending at kFloats.
    at += size_t(sizes[i]);
  }
  glBindVertexArray(0);
  return true;
}

void UiBatch::Release() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  for (unsigned& p : programs_) {
    if (p) glDeleteProgram(p);
    p = 0;
  }
  vbo_ = vao_ = 0;
}

// Vertices still waiting from before are dropped, not drawn. The size is held to at least 1
// because the vertex shader divides by it.
void UiBatch::Begin(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  verts_.clear();
  texture_ = white_;
  kind_ = 0;
  quads = glyphs = drawCalls = 0;
}

void UiBatch::Use(unsigned texture, int kind) {
  // The flush comes before the new state is stored, since Flush draws with texture_ and kind_ as
  // they stand.
  if ((texture != texture_ || kind != kind_) && !verts_.empty()) Flush();
  texture_ = texture;
  kind_ = kind;
}

void UiBatch::Vertex(glm::vec2 p, glm::vec2 uv, const glm::vec4& c, glm::vec2 local, const glm::vec4& params,
                     const glm::vec4& outline) {
  const float v[kFloats] = {p.x,      p.y,      uv.x,      uv.y,      c.r,       c.g,
                            c.b,      c.a,      local.x,   local.y,   params.x,  params.y,
                            params.z, params.w, outline.r, outline.g, outline.b, outline.a};
  verts_.insert(verts_.end(), v, v + kFloats);
}

void UiBatch::Quad(const glm::mat3& toScreen, glm::vec2 a, glm::vec2 b, const glm::vec4& color,
                   unsigned texture, const Fill& fill, glm::vec2 uvA, glm::vec2 uvB) {
  // Nearly transparent, empty and inverted rectangles are dropped and not counted.
  if (color.a <= 0.001f || b.x <= a.x || b.y <= a.y) return;
  const bool radial = fill.kind == Fill::Kind::Radial;
  // A radial fill keeps its own kind even on the white texture; otherwise white means a solid
  // rectangle and any other texture a picture.
  const int kind = radial ? 2 : texture == white_ ? 0 : 3;
  // The solid program never samples, so what is bound for it does not affect the result.
  Use(kind == 0 && font_ ? font_->texture() : texture, kind);
  // Pixels per local unit, taken from the x axis, so toScreen is expected to scale both axes
  // alike. Half sizes and local coordinates are multiplied by it because the solid shader measures
  // in pixels: at scale 2 a 100×40 rectangle gets a half size of 100×40.
  const float s = glm::length(glm::vec2(toScreen[0]));
  const glm::vec2 centre = (a + b) * 0.5f, half = (b - a) * 0.5f * s;
  glm::vec4 params;
  // The radius is capped at half the shorter side, where the ends become full semicircles. The
  // direction is a sign because the shader multiplies the angle by it.
  if (fill.kind == Fill::Kind::Radial)
    params = {2, fill.amount, fill.startAngle, fill.clockwise ? 1.0f : -1.0f};
  else
    params = {0, half.x, half.y, std::min({fill.radius, half.x, half.y})};
  const glm::vec2 corners[4] = {a, {b.x, a.y}, b, {a.x, b.y}};
  const glm::vec2 uvs[4] = {uvA, {uvB.x, uvA.y}, uvB, {uvA.x, uvB.y}};
  // Two triangles share the diagonal from corner 0 to corner 2; there is no index buffer, so each
  // quad costs six vertices.
  for (int i : {0, 1, 2, 0, 2, 3}) {
    const glm::vec2 p = glm::vec2(toScreen * glm::vec3(corners[i], 1));
    Vertex(p, uvs[i], color, (corners[i] - centre) * s, params, {});
  }
  ++quads;
}

void UiBatch::Text(const glm::mat3& toScreen, glm::vec2 a, glm::vec2 b, std::string_view text, float size,
                   const glm::vec4& color, TextAlign align, const Outline& outline) {
  if (!font_ || !font_->metrics() || text.empty() || size <= 0 || color.a <= 0.001f) return;
  Use(font_->texture(), 1);
  const FontMetrics& metrics = *font_->metrics();
  const float k = size / SdfFont::kBakeSize;  // glyph quads are in bake pixels
  const TextBlock block = SetText(metrics, text, size, a, b, align);
  const glm::vec4 params{1, 0, outline.width > 0 ? outline.width : 0.0f, 0};
  for (const TextLine& line : block.lines) {
    float x = line.pen.x;
    char32_t prev = 0;
    for (char32_t c : line.text) {
      // Kerning and advance are multiplied by the font size, whereas glyph boxes use k. Each line
      // starts with prev at 0, so its first character gets no kerning.
      if (prev) x += metrics.Kern(prev, c) * size;
      const Glyph& g = font_->At(c);
      // Glyphs without a box, such as a space, draw nothing but still move the pen below.
      if (g.size.x > 0) {
        const glm::vec2 p0{x + g.offset.x * k, line.pen.y + g.offset.y * k};
        const glm::vec2 p1 = p0 + g.size * k;
        const glm::vec2 corners[4] = {p0, {p1.x, p0.y}, p1, {p0.x, p1.y}};
        const glm::vec2 uvs[4] = {g.uvMin, {g.uvMax.x, g.uvMin.y}, g.uvMax, {g.uvMin.x, g.uvMax.y}};
        for (int j : {0, 1, 2, 0, 2, 3})
          Vertex(glm::vec2(toScreen * glm::vec3(corners[j], 1)), uvs[j], color, {}, params, outline.color);
        ++quads;
        ++glyphs;
      }
      x += metrics.Advance(c) * size;
      prev = c;
    }
  }
}

void UiBatch::Flush() {
  if (verts_.empty()) return;
  glUseProgram(programs_[kind_]);
  glUniform2f(screen_[kind_], float(width_), float(height_));
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // Replaces the buffer's whole storage, so several flushes in a frame do not overwrite data that
  // earlier draws still use.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts_.size() * sizeof(float)), verts_.data(), GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // One quad is 108 floats, which gives 6 vertices.
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts_.size() / kFloats));
  ++drawCalls;
  verts_.clear();
}

// The identity matrix makes local units equal to pixels, so the radius is in pixels as well.
void UiBatch::Rect(glm::vec2 min, glm::vec2 max, const glm::vec4& color, float radius) {
  Fill f;
  f.radius = radius;
  Quad(glm::mat3(1.0f), min, max, color, white_, f);
}

void UiBatch::Label(std::string_view text, glm::vec2 min, glm::vec2 max, float size, const glm::vec4& color,
                    TextAlign align) {
  Text(glm::mat3(1.0f), min, max, text, size, color, align);
}

float UiBatch::TextWidth(std::string_view text, float size) { return font_ ? font_->Width(text, size) : 0; }

}  // namespace tl::gl
