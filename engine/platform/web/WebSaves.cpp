#include "engine/platform/web/WebSaves.h"

#include <dirent.h>
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tl {
namespace {

constexpr const char* kFolder = "/data";  // WebSaves.js mounts IndexedDB here

// Module.tlSaves is WebSaves.js's: the mount, the refusal and the copies to IndexedDB.
EM_JS(char*, Refusal, (), {
  var s = (Module.tlSaves && Module.tlSaves.refused) || "";
  var n = lengthBytesUTF8(s) + 1;
  var p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});

EM_JS(void, CopyToIndexedDb, (), {
  if (Module.tlSaves) Module.tlSaves.sync();
});

// Every file's name, inode, size and time in the folder, hashed: a durable write renames a
// new file over the old one (a new inode), an appended analytics line changes a size.
std::uint64_t Look() {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  DIR* dir = opendir(kFolder);
  if (!dir) return 0;
  const std::string base = std::string(kFolder) + "/";
  while (const dirent* e = readdir(dir)) {
    struct stat st {};
    const std::string path = base + e->d_name;
    if (stat(path.c_str(), &st) != 0) continue;
    for (char c : std::string_view(e->d_name)) mix(std::uint8_t(c));
    mix(std::uint64_t(st.st_ino));
    mix(std::uint64_t(st.st_size));
    mix(std::uint64_t(st.st_mtime));
  }
  closedir(dir);
  return h;
}

std::uint64_t g_copied = 0;  // the folder as last copied

}  // namespace

std::string WebSaves::folder() { return kFolder; }

std::string WebSaves::refused() {
  char* s = Refusal();
  std::string r = s ? s : "";
  std::free(s);
  return r;
}

void WebSaves::SyncIfChanged() {
  const std::uint64_t now = Look();
  if (now == g_copied) return;
  g_copied = now;
  CopyToIndexedDb();
}

void WebSaves::SyncNow() {
  g_copied = Look();
  CopyToIndexedDb();
}

}  // namespace tl
