/*
 * Gives the fuzz targets one temporary content folder per process, with the process id in its name
 * so that parallel runs do not share it. ContentRoot builds the folder on first use, and
 * WriteInput and SetUpGame both go through it, so either may be called first.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "engine/log/Log.h"
#include "engine/scenes/Assets.h"
#include "game/GameTypes.h"
#include "tests/fuzz/FuzzTarget.h"

namespace tl::fuzz {

namespace fs = std::filesystem;

const fs::path& ContentRoot() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("tl-fuzz-content-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "fuzz");
    for (const auto& entry : fs::directory_iterator(TL_TEST_CONTENT_DIR))
      fs::create_symlink(entry.path(), dir / entry.path().filename(), ec);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ContentRoot(), ignored);  // the links go, never what they point at
    });
    return dir;
  }();
  return root;
}

fs::path WriteInput(const std::string& name, std::span<const std::uint8_t> bytes) {
  const fs::path file = ContentRoot() / "fuzz" / name;
  // The temporary stream closes at the end of this statement, before a loader opens the file;
  // trunc drops the tail of a longer earlier input.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return file;
}

void SetUpGame() {
  static const bool done = [] {
    Log::SetEcho(false);
    RegisterGameTypes();
    Assets::SetRoot(ContentRoot());
    return true;
  }();
  (void)done;
}

}  // namespace tl::fuzz
