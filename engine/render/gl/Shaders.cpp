/*
 * Holds the GLSL sources of the scene's mesh, sky and sprite programs, and builds each into a
 * struct of program id and uniform locations. Each Build links through Program, returns false with
 * the reason on failure, and otherwise looks up its uniforms. The mesh and sky builds also set
 * their constant uniforms, which leaves their program current. The mesh and sky vertex stages
 * compute the lighting, fog and gradient, leaving the fragment stages little more than blending
 * interpolated values.
 */
#include "engine/render/gl/Shaders.h"

#include "engine/render/gl/GlApi.h"
#include "engine/render/gl/GlUtil.h"

namespace tl::gl {
namespace {

// Lighting and fog are worked out per vertex: the software rasteriser pays per pixel,
// and the game's flat, large faces look the same either way.
const char* kMeshVertex = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMat;
uniform vec4 uUvST;
uniform float uUnlit;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uEye;
uniform vec4 uFog;
out vec3 vLight;
out float vFog;
out vec2 vUv;
out vec4 vColor;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vColor = aColor;
  vec3 n = normalize(uNormalMat * aNormal);
  float diffuse = max(dot(n, -uLightDir), 0.0);
  vLight = uUnlit > 0.5 ? vec3(1.0) : uAmbient * (0.8 + 0.2 * n.y) + uLightColor * diffuse;
  float d = length(uEye - w.xyz);
  float f = 1.0;
  if (uFog.x > 2.5) { float e = uFog.w * d; f = exp(-e * e); }
  else if (uFog.x > 1.5) f = exp(-uFog.w * d);
  else if (uFog.x > 0.5) f = (uFog.z - d) / max(uFog.z - uFog.y, 0.0001);
  vFog = clamp(f, 0.0, 1.0);
  vUv = aUv * uUvST.zw + uUvST.xy;
  gl_Position = uViewProj * w;
}
)";

// After "#define TEXTURED" or nothing.
const char* kMeshFragment = R"(
precision mediump float;
in vec3 vLight;
in float vFog;
in vec2 vUv;
in vec4 vColor;
uniform vec4 uColor;
uniform sampler2D uTex;
uniform vec3 uFogColor;
out vec4 oColor;
void main() {
  vec4 base = uColor * vColor;
#ifdef TEXTURED
  base *= texture(uTex, vUv);
#endif
  oColor = vec4(mix(uFogColor, base.rgb * vLight, vFog), base.a);
}
)";

// The sky as a strip of bands across the screen, coloured per vertex (kSkyBands rows).
const char* kSkyVertex = R"(uniform mat4 uInvViewProj;
uniform vec3 uEye;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform float uRows;
out vec3 vColor;
void main() {
  float row = float(gl_VertexID / 2);
  vec2 p = vec2((gl_VertexID % 2) == 0 ? -1.0 : 1.0, -1.0 + 2.0 * row / uRows);
  vec4 far = uInvViewProj * vec4(0.0, p.y, 1.0, 1.0);
  float up = normalize(far.xyz / far.w - uEye).y;
  vec3 sky = mix(uHorizon, uZenith, pow(clamp(up, 0.0, 1.0), 0.6));
  vec3 below = mix(uHorizon, uHorizon * 0.72, clamp(-up * 3.0, 0.0, 1.0));
  vColor = up >= 0.0 ? sky : below;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* kSkyFragment = R"(precision mediump float;
in vec3 vColor;
out vec4 oColor;
void main() { oColor = vec4(vColor, 1.0); }
)";

// Positions arrive already in world space, so there is no model matrix and quads of many sprites
// can share one draw.
const char* kSpriteVertex = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// The uv square is remapped so r is 0 at the centre and 1 at the middle of each side. Alpha is
// full up to 0.35, half at 0.675 and zero from 1 on, so the corners are discarded and the quad
// looks round.
const char* kSpriteFragment = R"(precision mediump float;
in vec2 vUv;
in vec4 vColor;
out vec4 oColor;
void main() {
  float r = length(vUv * 2.0 - 1.0);
  float a = 1.0 - smoothstep(0.35, 1.0, r);
  if (a <= 0.0) discard;
  oColor = vec4(vColor.rgb, vColor.a * a);
}
)";

// Zeroing the id makes a repeated Release do nothing.
void Free(unsigned& program) {
  if (program) glDeleteProgram(program);
  program = 0;
}

}  // namespace

bool MeshShader::Build(bool textured, std::string& why) {
  // The define precedes the source, and Program puts the version line before both.
  const std::string fragment = std::string(textured ? "#define TEXTURED\n" : "") + kMeshFragment;
  program = Program(kMeshVertex, fragment.c_str(), why);
  if (!program) return false;
  auto u = [this](const char* n) { return glGetUniformLocation(program, n); };
  model = u("uModel");
  viewProj = u("uViewProj");
  normalMat = u("uNormalMat");
  color = u("uColor");
  unlit = u("uUnlit");
  uvST = u("uUvST");
  lightDir = u("uLightDir");
  lightColor = u("uLightColor");
  ambient = u("uAmbient");
  eye = u("uEye");
  // x picks the mode (1 linear, 2 exponential, 3 exponential squared, 0 none), y and z are the
  // linear start and end, w the density. Linear fog from 10 to 110 gives a factor of 0.5 at
  // distance 60; a factor of 1 means no fog.
  fog = u("uFog");
  fogColor = u("uFogColor");
  // glUniform calls act on the program in use, so it is bound before the defaults are set.
  glUseProgram(program);
  // The plain kind never samples uTex, so its location is -1, which GL ignores.
  glUniform1i(u("uTex"), 0);
  // Offset 0 and scale 1 leave the mesh's own uv unchanged until a draw sets something else.
  glUniform4f(uvST, 0, 0, 1, 1);
  return true;
}
void MeshShader::Release() { Free(program); }

bool SkyShader::Build(std::string& why) {
  program = Program(kSkyVertex, kSkyFragment, why);
  if (!program) return false;
  invViewProj = glGetUniformLocation(program, "uInvViewProj");
  eye = glGetUniformLocation(program, "uEye");
  zenith = glGetUniformLocation(program, "uZenith");
  horizon = glGetUniformLocation(program, "uHorizon");
  glUseProgram(program);
  // The vertex stage makes its positions from gl_VertexID, two per row: with 48 bands row 0 lies
  // at y = -1, row 24 at 0 and row 48 at 1, so a full strip takes 98 vertices.
  glUniform1f(glGetUniformLocation(program, "uRows"), float(kSkyBands));
  return true;
}
void SkyShader::Release() { Free(program); }

bool SpriteShader::Build(std::string& why) {
  program = Program(kSpriteVertex, kSpriteFragment, why);
  if (!program) return false;
  viewProj = glGetUniformLocation(program, "uViewProj");
  return true;
}
void SpriteShader::Release() { Free(program); }

}  // namespace tl::gl
