/*
 * Compiles and links GLSL programs, and loads picture files into GL textures that are kept by
 * content path. Program runs Stage for the vertex and then the fragment source, and hands back 0
 * with a reason when a step fails, having freed what it created. TextureCache falls back to one
 * shared 1×1 white texture for empty paths and failed loads, so Get gives its caller something
 * that can be bound. All of it needs a current GL context, Release included.
 */
#include "engine/render/gl/GlUtil.h"

#include <stb_image.h>

#include "engine/log/Log.h"
#include "engine/render/gl/GlApi.h"
#include "engine/scenes/Assets.h"

namespace tl::gl {
namespace {

unsigned Stage(GLenum kind, const char* src, std::string& why) {
  const unsigned s = glCreateShader(kind);
  // The version line has to come before everything else in GLSL, so it goes in as a separate first
  // string; a caller can then start its own source with a #define.
  const char* parts[2] = {kGlslVersion, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    why = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

unsigned Program(const char* vertex, const char* fragment, std::string& why) {
  const unsigned v = Stage(GL_VERTEX_SHADER, vertex, why);
  if (!v) return 0;
  const unsigned f = Stage(GL_FRAGMENT_SHADER, fragment, why);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  const unsigned p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Deleting an attached shader only marks it; GL frees it together with the program, so both link
  // outcomes are covered here.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    why = std::string("link: ") + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

unsigned TextureCache::white() {
  if (!white_) {
    const unsigned char px[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // Only mip level 0 exists. GL's default minifying filter expects a full mipmap chain and would
    // leave this texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  return white_;
}

unsigned TextureCache::Get(const std::string& path) {
  if (path.empty()) return white();
  if (auto it = textures_.find(path); it != textures_.end()) return it->second;
  const std::string file = Assets::Resolve(path).string();
  int w = 0, h = 0, n = 0;
  stbi_set_flip_vertically_on_load(1);  // texture v grows upwards, as meshes expect
  unsigned char* px = stbi_load(file.c_str(), &w, &h, &n, 4);
  unsigned tex = white();
  if (!px) {
    Log::Error("Texture {}: {}; drawing it white", path, stbi_failure_reason());
  } else {
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    stbi_image_free(px);
  }
  // Failures are stored too, mapped to the white texture, so a bad path is neither read nor logged
  // again until Release.
  textures_.emplace(path, tex);
  return tex;
}

void TextureCache::Release() {
  // Paths that failed to load share white_, which is skipped here and deleted once below.
  for (auto& [path, tex] : textures_)
    if (tex != white_) glDeleteTextures(1, &tex);
  textures_.clear();
  if (white_) glDeleteTextures(1, &white_);
  white_ = 0;
}

}  // namespace tl::gl
