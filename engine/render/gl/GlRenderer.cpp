/*
 * Draws each frame with OpenGL: the cameras in depth order, then labels and canvases over them.
 * For a camera it gathers the visible mesh groups into two lists, uploading new meshes on the way,
 * and draws solid meshes, blob shadows, see-through meshes and particles in that order. The mesh
 * cache, lists, sprite vertices and counters live in one Impl that all passes share. Init comes
 * before the first DrawFrame and Shutdown after the last, all with the GL context current. Overlay
 * painting goes between DrawFrame and FlushOverlay, because DrawFrame empties the painter at its
 * end.
 */
#include "engine/render/gl/GlRenderer.h"

#include <fmt/format.h>
#include <fmt/std.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "engine/camera/Camera.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/render/Render.h"
#include "engine/render/gl/Font.h"
#include "engine/render/gl/GlApi.h"
#include "engine/render/gl/GlUtil.h"
#include "engine/render/gl/Shaders.h"
#include "engine/render/gl/UiBatch.h"
#include "engine/render/gl/UiDraw.h"
#include "engine/scenes/Assets.h"

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// GPU copy of a mesh, cached under the mesh's address. The weak pointer shows whether that address
// still belongs to the same mesh: a new mesh at a reused address fails the comparison in Upload
// and is sent again. Entries stay until Shutdown.
struct GpuMesh {
  std::weak_ptr<Mesh> source;
  unsigned vao = 0, vbo = 0, ibo = 0;
  int indexCount = 0;
  size_t vertexCount = 0;
  Bounds bounds;
};

// Valid only during one DrawCamera call: the mesh and material are borrowed pointers, while the
// matrix is a copy.
struct DrawItem {
  const GpuMesh* mesh;
  MeshGroup group;  // the indices this draw covers
  const Material* material;
  glm::mat4 model;
  float depth;  // along the camera's forward, world units
  float alpha;  // the material's opacity times the renderer's fade
};

struct Frustum {
  glm::vec4 planes[6];
  explicit Frustum(const glm::mat4& m) {
    // Transposing makes the matrix rows available as t[0] to t[3]. A point is inside when -w <= x
    // <= w, and likewise for y and z, so row 3 plus or minus another row gives a plane that is
    // non-negative on the inner side.
    const glm::mat4 t = glm::transpose(m);
    planes[0] = t[3] + t[0];
    planes[1] = t[3] - t[0];
    planes[2] = t[3] + t[1];
    planes[3] = t[3] - t[1];
    planes[4] = t[3] + t[2];
    planes[5] = t[3] - t[2];
  }
  bool Sees(const glm::vec3& centre, const glm::vec3& half) const {
    for (const auto& p : planes) {
      // The box's reach along the plane normal. Planes are not normalised, but r and the distance
      // scale alike. For plane (2, 0, 0, 2), a box centred at x = -2 with half width 0.5 gives -2
      // < -1 and is rejected; half width 1.5 gives r = 3 and is kept. A box near a frustum corner
      // may pass although it is outside.
      const float r = half.x * std::abs(p.x) + half.y * std::abs(p.y) + half.z * std::abs(p.z);
      if (glm::dot(glm::vec3(p), centre) + p.w < -r) return false;
    }
    return true;
  }
};

// A local box through a model matrix: the world box's centre and half size.
void WorldBox(const Bounds& b, const glm::mat4& m, glm::vec3& centre, glm::vec3& half) {
  const glm::vec3 c = b.center(), e = b.size() * 0.5f;
  centre = glm::vec3(m * glm::vec4(c, 1));
  const glm::mat3 a(m);
  // Absolute values add up the reach of every local axis, so the result encloses the rotated box.
  // Half sizes (1, 1, 1) turned 45 degrees about Y become about (1.41, 1, 1.41).
  half = glm::abs(a[0]) * e.x + glm::abs(a[1]) * e.y + glm::abs(a[2]) * e.z;
}

}  // namespace

struct GlRenderer::Impl {
  gl::SdfFont font;
  gl::TextureCache textures;
  gl::UiBatch ui;
  gl::MeshShader meshPlain, meshTextured;
  gl::SkyShader sky;
  gl::SpriteShader sprites;
  // Draw items point into this map while later uploads insert into it; unordered_map keeps element
  // addresses across a rehash, which a flat container would not.
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  std::vector<DrawItem> opaque, transparent;
  std::vector<float> spriteVerts;
  unsigned spriteVao = 0, spriteVbo = 0, emptyVao = 0;
  FrameStats stats;
  int width = 1, height = 1;
  long long framesDrawn = 0;
  int warmed = 0;                  // warm-up draws done (kWarmDraws in all)
  std::shared_ptr<Mesh> warmMesh;  // one triangle in clip space

  const GpuMesh* Upload(const std::shared_ptr<Mesh>& mesh);
  void DrawCamera(const Camera& cam, bool first);
  void Sprite(const glm::vec3& c, const glm::vec3& right, const glm::vec3& up, const glm::vec4& color);
  void FlushSprites(const glm::mat4& viewProj);
  void WarmNext();
};

namespace {

// Every pass sets the whole state it draws with, so each program meets one driver state
// every frame: a software driver compiles a program again for each state it meets.
void SkyState() {
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}
void OpaqueState() {
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}
void BlendedState() {
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The scene's programs in the states they draw with, one a frame from the second frame on, so
// the driver compiles them during the splash and not on the frame that first shows a race
// (llvmpipe: 3-4 ms each). Drawn before the frame's clear, so nothing of them shows. The
// textured program is left out: no content uses it, and its first draw costs llvmpipe 35 ms.
// The last one is the UI's picture program with the UI's icons loaded: the splash shows no
// picture, the race's HUD does.
constexpr int kWarmDraws = 5;
constexpr const char* kUiPictures = "ui";  // content folder of the UI's icons

}  // namespace

void GlRenderer::Impl::WarmNext() {
  if (!warmMesh) {
    warmMesh = std::make_shared<Mesh>();
    // Clockwise, to match the front face set in Init; otherwise culling would discard the triangle
    // in the opaque step.
    warmMesh->positions = {{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}};
    warmMesh->indices = {0, 1, 2};
  }
  const glm::mat4 identity(1);
  const glm::mat3 normal(1);
  auto mesh = [&](const gl::MeshShader& sh, void (*state)()) {
    state();
    glUseProgram(sh.program);
    glUniformMatrix4fv(sh.viewProj, 1, GL_FALSE, &identity[0][0]);
    glUniformMatrix4fv(sh.model, 1, GL_FALSE, &identity[0][0]);
    glUniformMatrix3fv(sh.normalMat, 1, GL_FALSE, &normal[0][0]);
    glBindVertexArray(Upload(warmMesh)->vao);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr);
  };
  // One case runs per call, and DrawFrame stops calling at kWarmDraws, so that constant has to
  // match the number of cases.
  switch (warmed++) {
    case 0:
      SkyState();
      glUseProgram(sky.program);
      glBindVertexArray(emptyVao);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * (gl::SkyShader::kSkyBands + 1));
      break;
    case 1:
      mesh(meshPlain, OpaqueState);
      break;
    case 2:
      mesh(meshPlain, BlendedState);
      break;
    case 3:
      BlendedState();
      Sprite(glm::vec3(0), glm::vec3(0.5f, 0, 0), glm::vec3(0, 0.5f, 0), glm::vec4(1));
      // This goes through the normal sprite path and therefore adds one draw call to the frame's
      // stats.
      FlushSprites(identity);
      break;
    case 4: {
      // White stands in when the folder yields no picture. The error code makes a folder that
      // cannot be opened an empty loop rather than an exception. The loop loads every PNG, though
      // just the last one is drawn.
      unsigned picture = textures.white();
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(Assets::Resolve(kUiPictures), ec))
        if (e.path().extension() == ".png")
          picture = textures.Get(std::string(kUiPictures) + "/" + e.path().filename().string());
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_CULL_FACE);
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      ui.Begin(width, height);
      ui.Quad(glm::mat3(1.0f), {0, 0}, {1, 1}, glm::vec4(1), picture);
      ui.Flush();
      break;
    }
    default:
      return;
  }
  glBindVertexArray(0);
  // glClear obeys the depth mask, and some steps above turn it off; without this the frame's depth
  // clear would do nothing.
  glDepthMask(GL_TRUE);
}

// Returns the cached GPU copy, sending the mesh first when it is new or its vertex or index count
// has changed. Contents are not compared, so an edit that keeps both counts does not trigger an
// upload. A mesh without indices gives nullptr.
const GpuMesh* GlRenderer::Impl::Upload(const std::shared_ptr<Mesh>& mesh) {
  auto& g = meshes[mesh.get()];
  if (g.vao && g.source.lock() == mesh && g.vertexCount == mesh->vertexCount() &&
      size_t(g.indexCount) == mesh->indices.size())
    return g.indexCount ? &g : nullptr;
  // A stale entry keeps its GL names and has its buffers refilled, so replacing a mesh does not
  // create more objects.
  if (!g.vao) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
  }
  g.source = mesh;
  g.vertexCount = mesh->vertexCount();
  g.indexCount = int(mesh->indices.size());
  g.bounds = mesh->bounds();
  std::vector<float> v;
  v.reserve(mesh->vertexCount() * 12);
  for (size_t i = 0; i < mesh->vertexCount(); ++i) {
    const glm::vec3 p = mesh->positions[i];
    // Normals, UVs and colours may be shorter than the positions; the rest get an upward normal,
    // zero UV and white.
    const glm::vec3 n = i < mesh->normals.size() ? mesh->normals[i] : glm::vec3(0, 1, 0);
    const glm::vec2 uv = i < mesh->uvs.size() ? mesh->uvs[i] : glm::vec2(0);
    const glm::vec4 c = i < mesh->colors.size() ? mesh->colors[i] : glm::vec4(1);
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y, c.r, c.g, c.b, c.a});
  }
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  // The vertex array records this binding, so it must be bound first, and unbound before another
  // index buffer is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh->indices.size() * sizeof(uint32_t)),
               mesh->indices.data(), GL_STATIC_DRAW);
  for (GLuint a : {0u, 1u, 2u, 3u}) glEnableVertexAttribArray(a);
  // The stride is 12 floats of 4 bytes: position at byte 0, normal at 12, UV at 24, colour at 32.
  // It must follow the insert order above.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 48, nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(12));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(24));
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(32));
  glBindVertexArray(0);
  return g.indexCount ? &g : nullptr;
}

// Queues a quad as two triangles, six vertices of nine floats. The right and up vectors run from
// the centre to the edges, so they are half extents, and they also decide which way the quad
// faces.
void GlRenderer::Impl::Sprite(const glm::vec3& c, const glm::vec3& right, const glm::vec3& up,
                              const glm::vec4& col) {
  const glm::vec3 p[4] = {c - right - up, c + right - up, c + right + up, c - right + up};
  const glm::vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i : {0, 1, 2, 0, 2, 3})
    spriteVerts.insert(spriteVerts.end(),
                       {p[i].x, p[i].y, p[i].z, uv[i].x, uv[i].y, col.r, col.g, col.b, col.a});
}

// Draws the queued sprites in one call with the blend and depth state the caller has set, then
// empties the queue.
void GlRenderer::Impl::FlushSprites(const glm::mat4& viewProj) {
  if (spriteVerts.empty()) return;
  glUseProgram(sprites.program);
  glUniformMatrix4fv(sprites.viewProj, 1, GL_FALSE, &viewProj[0][0]);
  glBindVertexArray(spriteVao);
  glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(spriteVerts.size() * sizeof(float)), spriteVerts.data(),
               GL_STREAM_DRAW);
  // Nine floats make a vertex: two queued sprites are 108 floats, hence 12 vertices.
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(spriteVerts.size() / 9));
  ++stats.drawCalls;
  spriteVerts.clear();
}

void GlRenderer::Impl::DrawCamera(const Camera& cam, bool first) {
  const glm::mat4 view = cam.worldToCameraMatrix(), proj = cam.projectionMatrix(), vp = proj * view;
  const glm::vec3 eye = cam.transform().position(), forward = cam.transform().forward();
  const SceneLighting light = SceneAtmosphere::Current();
  if (first) {
    const glm::vec4 bg = cam.backgroundColor;
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    // Later cameras keep the picture below them and start with fresh depth, so they draw over it
    // whatever the distances were.
    glClear(GL_DEPTH_BUFFER_BIT);
  }

  // Sky: a gradient from the zenith to the horizon (the fog colour where there is fog).
  if (first) {
    SkyState();
    glUseProgram(sky.program);
    const glm::mat4 inv = glm::inverse(vp);
    glUniformMatrix4fv(sky.invViewProj, 1, GL_FALSE, &inv[0][0]);
    glUniform3fv(sky.eye, 1, &eye[0]);
    const glm::vec3 zenith = glm::vec3(light.skyColor);
    // Without fog the horizon is the sky colour moved 45% towards white: the default (0.5, 0.7,
    // 0.9) becomes (0.725, 0.835, 0.945).
    const glm::vec3 horizon = light.fog ? glm::vec3(light.fogColor) : glm::mix(zenith, glm::vec3(1), 0.45f);
    glUniform3fv(sky.zenith, 1, &zenith[0]);
    glUniform3fv(sky.horizon, 1, &horizon[0]);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * (gl::SkyShader::kSkyBands + 1));
    ++stats.drawCalls;
  }

  // Gather what this camera sees.
  opaque.clear();
  transparent.clear();
  // Static, because draw items keep its address after the gathering loop has moved on.
  static const Material fallback;
  std::vector<std::pair<glm::vec3, glm::vec3>> shadows;  // world box centre, half size
  const Frustum frustum(vp);
  for (MeshRenderer* r : MeshRenderer::all()) {
    if (!r->mesh || r->fade <= 0.01f) continue;
    const int layer = r->gameObject().layer();
    // Each layer is one bit of the mask: layer 3 is drawn when bit value 8 is set.
    if (!((unsigned(cam.cullingMask) >> layer) & 1u)) continue;
    const GpuMesh* g = Upload(r->mesh);
    if (!g) continue;
    const glm::mat4& model = r->transform().localToWorldMatrix();
    glm::vec3 c, h;
    WorldBox(g->bounds, model, c, h);
    const float depth = glm::dot(c - eye, forward);
    // Subtracting half the box's diagonal gives a distance no part of it is nearer than. With
    // depth 50 and half size (3, 0, 4) the layer test gets 45; a box around or behind the eye gets
    // 0.
    if (!frustum.Sees(c, h) || cam.Culls(layer, std::max(depth - glm::length(h), 0.0f))) {
      ++stats.culled;
      continue;
    }
    bool solid = false;
    for (const MeshPart& part : r->parts()) {
      // Groups set in code skip the load check; never read past the uploaded indices.
      if (part.group.count == 0 || uint64_t(part.group.start) + part.group.count > uint64_t(g->indexCount))
        continue;
      const Material* m = part.material ? part.material : &fallback;
      // Fade can only reduce opacity. A solid material at fade 0.5 gets alpha 0.5, so it moves to
      // the blended list and no longer counts towards the shadow.
      const float alpha = m->color.a * std::min(r->fade, 1.0f);
      solid |= alpha >= 0.999f;
      (alpha < 0.999f ? transparent : opaque).push_back({g, part.group, m, model, depth, alpha});
    }
    ++stats.meshes;
    // Sizes are halves, so flat things such as ground get no shadow, nor do small footprints: 0.5
    // by 0.5 gives 0.25 and fails, 0.6 by 0.6 gives 0.36 and passes. One solid group is enough.
    if (r->castShadows && h.y > 0.1f && h.x * h.z > 0.3f && solid) shadows.emplace_back(c, h);
  }
  // Near to far, so hidden pixels fail the depth test before shading.
  std::sort(opaque.begin(), opaque.end(),
            [](const DrawItem& a, const DrawItem& b) { return a.depth < b.depth; });
  // Far to near, since blending needs what lies behind to be there already. Depth is taken per
  // renderer, so its groups tie and their order among themselves is unspecified.
  std::sort(transparent.begin(), transparent.end(),
            [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });

  // One directional light with ambient.
  glm::vec3 lightDir(0.3f, -0.8f, 0.5f), lightColor(0.0f);
  // The first directional light in the list is the one used. With none the light colour stays
  // black and just the ambient light remains.
  for (Light* l : Light::all())
    if (l->type == Light::Type::Directional) {
      lightDir = l->transform().forward();
      lightColor = glm::vec3(l->color) * l->intensity;
      break;
    }
  lightDir = glm::normalize(lightDir);

  OpaqueState();
  const float fogMode = !light.fog                              ? 0.0f
                        : light.fogMode == FogMode::Linear      ? 1.0f
                        : light.fogMode == FogMode::Exponential ? 2.0f
                                                                : 3.0f;
  // Uniforms belong to a program, so both get the camera's values here and the draws below can
  // switch between them without setting these again.
  for (const gl::MeshShader* sh : {&meshPlain, &meshTextured}) {
    glUseProgram(sh->program);
    glUniformMatrix4fv(sh->viewProj, 1, GL_FALSE, &vp[0][0]);
    glUniform3fv(sh->lightDir, 1, &lightDir[0]);
    glUniform3fv(sh->lightColor, 1, &lightColor[0]);
    glUniform3fv(sh->ambient, 1, &light.ambientLight[0]);
    glUniform3fv(sh->eye, 1, &eye[0]);
    glUniform4f(sh->fog, fogMode, light.fogStartDistance, light.fogEndDistance, light.fogDensity);
    glUniform3fv(sh->fogColor, 1, &light.fogColor[0]);
  }
  glActiveTexture(GL_TEXTURE0);
  const gl::MeshShader* current = nullptr;
  auto draw = [&](const DrawItem& d) {
    const Material& m = *d.material;
    const auto tex = m.textures.find(Material::MainTex);
    const bool hasTex = tex != m.textures.end() && !tex->second.path.empty();
    const gl::MeshShader& sh = hasTex ? meshTextured : meshPlain;
    if (current != &sh) glUseProgram(sh.program);
    current = &sh;
    glUniformMatrix4fv(sh.model, 1, GL_FALSE, &d.model[0][0]);
    // The inverse transpose keeps normals perpendicular under uneven scale: stretching x by 2
    // halves a normal's x part.
    const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(d.model)));
    glUniformMatrix3fv(sh.normalMat, 1, GL_FALSE, &normal[0][0]);
    glUniform4f(sh.color, m.color.r, m.color.g, m.color.b, d.alpha);
    glUniform1f(sh.unlit, m.shader == "unlit" ? 1.0f : 0.0f);
    if (hasTex) {
      glBindTexture(GL_TEXTURE_2D, textures.Get(tex->second.path));
      glUniform4f(sh.uvST, tex->second.offset.x, tex->second.offset.y, tex->second.scale.x,
                  tex->second.scale.y);
    }
    glBindVertexArray(d.mesh->vao);
    // The offset is in bytes: a group starting at index 6 begins at byte 24.
    glDrawElements(GL_TRIANGLES, GLsizei(d.group.count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t(d.group.start) * sizeof(uint32_t)));
    ++stats.drawCalls;
    stats.triangles += d.group.count / 3;
  };
  for (const DrawItem& d : opaque) draw(d);

  // Blob shadows under solid things, then see-through meshes and particles, all blended.
  BlendedState();
  for (const auto& [c, h] : shadows) {
    // Placed at the bottom of the box and raised 0.04, so that it does not flicker against a
    // surface at the same height.
    const glm::vec3 at(c.x, c.y - h.y + 0.04f, c.z);
    Sprite(at, glm::vec3(h.x * 1.15f, 0, 0), glm::vec3(0, 0, h.z * 1.1f), {0, 0, 0, 0.45f});
  }
  // Flushed before the see-through meshes; left in the queue, the shadows would be drawn with the
  // particles, over those meshes.
  FlushSprites(vp);
  // FlushSprites may have bound its own program. Forgetting the current one makes the next mesh
  // bind its program again before it sets uniforms.
  current = nullptr;
  for (const DrawItem& d : transparent) draw(d);
  const glm::vec3 camRight = cam.transform().right(), camUp = cam.transform().up();
  for (ParticleEffect* fx : ParticleEffect::all()) {
    if (!((unsigned(cam.cullingMask) >> fx->gameObject().layer()) & 1u)) continue;
    // Reading particles() first runs the frames the effect has deferred, so the simulation cost of
    // a visible effect falls here.
    for (const Particle& p : fx->particles()) {
      const float s = p.size * 0.5f;
      Sprite(fx->WorldPosition(p), camRight * s, camUp * s, p.color);
      ++stats.particles;
    }
  }
  FlushSprites(vp);
  // Depth writes go back on because the next camera's depth clear obeys the mask.
  glDepthMask(GL_TRUE);
}

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

// A shader or UI failure ends Init with the reason in why. A font failure is just logged, and the
// game runs without visible text.
bool GlRenderer::Init(std::string& why) {
  Impl& m = *impl_;
  if (!m.meshPlain.Build(false, why) || !m.meshTextured.Build(true, why) || !m.sky.Build(why) ||
      !m.sprites.Build(why))
    return false;
  const auto t0 = Clock::now();
  std::string fontWhy;
  if (const FontMetrics* metrics = FontMetrics::Ui(); !metrics)
    Log::Error("UI font: {} cannot be read; text will not show", kUiFont);
  else if (!m.font.Load(*metrics, fontWhy))
    Log::Error("UI font: {}; text will not show", fontWhy);
  Log::Info("UI font baked in {:.0f} ms", Ms(t0, Clock::now()));
  if (!m.ui.Init(&m.font, m.textures.white(), why)) return false;
  // The core profile refuses draws with no vertex array bound, so the sky, which reads no
  // attributes, uses this empty one.
  glGenVertexArrays(1, &m.emptyVao);
  glGenVertexArrays(1, &m.spriteVao);
  glGenBuffers(1, &m.spriteVbo);
  glBindVertexArray(m.spriteVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.spriteVbo);
  for (GLuint a : {0u, 1u, 2u}) glEnableVertexAttribArray(a);
  // Nine floats make a stride of 36 bytes, in the order Sprite writes them: position, UV, colour.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(12));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(20));
  glBindVertexArray(0);
  glFrontFace(GL_CW);  // our front faces run clockwise on screen
  glCullFace(GL_BACK);
  return true;
}

void GlRenderer::DrawFrame(int width, int height) {
  Impl& m = *impl_;
  m.width = width;
  m.height = height;
  m.stats = {};
  const auto t0 = Clock::now();
  glViewport(0, 0, width, height);
  // The first frame is skipped, so frames two to six run warm-up steps 0 to 4.
  if (m.framesDrawn++ > 0 && m.warmed < kWarmDraws) m.WarmNext();
  std::vector<Camera*> cams = Camera::allCameras();
  // Stable, so cameras of equal depth keep their listed order. The lowest is drawn first and is
  // the one that clears the colour and paints the sky.
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  if (cams.empty()) {
    glClearColor(0.04f, 0.07f, 0.14f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  for (size_t i = 0; i < cams.size(); ++i) m.DrawCamera(*cams[i], i == 0);
  const auto t1 = Clock::now();

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that the target stays opaque: 0.5 over 1 gives 0.5 + 0.5 = 1,
  // where the colour factors would give 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  m.ui.Begin(width, height);
  if (Camera* main = Camera::main()) gl::DrawLabels(m.ui, *main, height);
  gl::DrawCanvases(m.ui, m.textures);
  m.ui.Flush();
  m.stats.uiQuads = m.ui.quads;
  m.stats.glyphs = m.ui.glyphs;
  m.stats.drawCalls += m.ui.drawCalls;
  // These times cover issuing the calls on the CPU; the GPU may still be working on them.
  m.stats.sceneMs = Ms(t0, t1);
  m.stats.uiMs = Ms(t1, Clock::now());
  m.ui.Begin(width, height);  // the overlay painter starts empty
}

Painter& GlRenderer::overlay() { return impl_->ui; }

// Draws what was painted on overlay() since DrawFrame, using the blend factors and culling that
// DrawFrame left set. The counter is zeroed once added, so a second flush does not count the same
// draws again.
void GlRenderer::FlushOverlay() {
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  impl_->ui.Flush();
  impl_->stats.drawCalls += impl_->ui.drawCalls;
  impl_->ui.drawCalls = 0;
}

// Reads the framebuffer currently bound for reading, so it has to run while that still holds the
// finished frame.
bool GlRenderer::SavePng(const std::filesystem::path& file, int width, int height, std::string& why) {
  std::vector<unsigned char> px(size_t(width) * size_t(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // OpenGL rows run bottom-up; PNG rows top-down. Alpha is made opaque: the window has no see-through.
  std::vector<unsigned char> flipped(px.size());
  const size_t row = size_t(width) * 4;
  // With height 3, output row 0 comes from row 2 and row 2 from row 0.
  for (int y = 0; y < height; ++y)
    std::copy_n(px.begin() + std::ptrdiff_t(size_t(height - 1 - y) * row), row,
                flipped.begin() + std::ptrdiff_t(size_t(y) * row));
  for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  if (!stbi_write_png(file.string().c_str(), width, height, 4, flipped.data(), int(row))) {
    why = fmt::format("cannot write {}", file);
    return false;
  }
  return true;
}

const FrameStats& GlRenderer::stats() const { return impl_->stats; }

// Deletes the GL objects, so the context must still be current. Clearing the map and zeroing the
// names keeps a later call from deleting them twice.
void GlRenderer::Shutdown() {
  Impl& m = *impl_;
  for (auto& [k, g] : m.meshes) {
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ibo);
    glDeleteVertexArrays(1, &g.vao);
  }
  m.meshes.clear();
  m.warmMesh.reset();
  m.ui.Release();
  m.font.Release();
  m.textures.Release();
  m.meshPlain.Release();
  m.meshTextured.Release();
  m.sky.Release();
  m.sprites.Release();
  if (m.spriteVbo) glDeleteBuffers(1, &m.spriteVbo);
  for (unsigned* v : {&m.spriteVao, &m.emptyVao})
    if (*v) glDeleteVertexArrays(1, v);
  m.spriteVbo = m.spriteVao = m.emptyVao = 0;
}

}  // namespace tl
