#pragma once
// Inside the GL renderer: the scene's shader programs and their uniforms. GLSL 3.30
// written within the GLES 3.0 subset (precision qualifiers, no geometry stages).
#include <string>

namespace tl::gl {

/// Lit, fogged meshes: one directional light, ambient, and (textured) a texture with offset
/// and scale; the plain and textured kinds are separate programs so plain pixels never sample.
struct MeshShader {
  unsigned program = 0;
  int model = -1, viewProj = -1, normalMat = -1, color = -1, unlit = -1, uvST = -1;
  int lightDir = -1, lightColor = -1, ambient = -1, eye = -1, fog = -1, fogColor = -1;
  bool Build(bool textured, std::string& whyNot);
  void Release();
};

/// The sky gradient behind everything: a strip of kSkyBands bands over the screen.
struct SkyShader {
  static constexpr int kSkyBands = 48;
  unsigned program = 0;
  int invViewProj = -1, eye = -1, zenith = -1, horizon = -1;
  bool Build(std::string& whyNot);
  void Release();
};

/// Soft round billboards (particles) and blob shadows: world position, uv, colour per vertex.
struct SpriteShader {
  unsigned program = 0;
  int viewProj = -1;
  bool Build(std::string& whyNot);
  void Release();
};

}  // namespace tl::gl
