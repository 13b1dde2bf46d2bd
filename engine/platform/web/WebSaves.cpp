#include "engine/platform/web/WebSaves.h"

#include <dirent.h>
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tl {
namespace {

constexpr const char* kFolder = "/data";            // WebSaves.js mounts IndexedDB here
constexpr const char* kStore = "/data/prefs.json";  // the saved progress
constexpr double kFolderLookMs = 250;  // how often the rest of the folder (analytics) is looked at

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

// The saved progress alone: its inode and size, a look cheap enough for every frame.
std::uint64_t LookAtStore() {
  struct stat st {};
  if (stat(kStore, &st) != 0) return 0;
  return (std::uint64_t(st.st_ino) << 32) ^ std::uint64_t(st.st_size);
}

std::uint64_t g_copied = 0, g_store = 0;  // the folder and the store as last copied
double g_lastLook = 0;                    // ms

}  // namespace

std::string WebSaves::folder() { return kFolder; }

std::string WebSaves::refused() {
  char* s = Refusal();
  std::string r = s ? s : "";
  std::free(s);
  return r;
}

void WebSaves::AfterFrame() {
  const std::uint64_t store = LookAtStore();
  const double now = emscripten_get_now();
  if (store == g_store && now - g_lastLook < kFolderLookMs) return;
  g_lastLook = now;
  const std::uint64_t folder = Look();
  if (store == g_store && folder == g_copied) return;
  SyncNow();
}

void WebSaves::SyncNow() {
  g_copied = Look();
  g_store = LookAtStore();
  CopyToIndexedDb();
}

}  // namespace tl
