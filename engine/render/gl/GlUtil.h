#pragma once
// Inside the GL renderer: shader programs and pictures on the GPU.
#include <filesystem>
#include <string>
#include <unordered_map>

namespace tl::gl {

/// Links a program from GLSL sources (the target's version line is put first); 0 with the log on failure.
unsigned Program(const char* vertex, const char* fragment, std::string& whyNot);

/// Pictures by content path, loaded with stb_image on first use; a missing one logs
/// once and draws white.
class TextureCache {
 public:
  /// The texture of a content path (the white texture when it cannot load).
  unsigned Get(const std::string& path);
  unsigned white();
  void Release();

 private:
  std::unordered_map<std::string, unsigned> textures_;
  unsigned white_ = 0;
};

}  // namespace tl::gl
