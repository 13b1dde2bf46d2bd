#pragma once
// A fresh folder of this run's own under the system's temporary folder ($TMPDIR, else
// /tmp), made under a name no other process holds (mkdtemp) and removed, with what it
// holds, when it goes. The bot plays in one when no data folder is named, so a bot run
// never reads or writes the player's save.
#include <filesystem>
#include <string>

namespace tl {

class ScratchFolder {
 public:
  /// Makes "<temp>/<prefix>-XXXXXX"; throws std::runtime_error saying why when it cannot.
  explicit ScratchFolder(const std::string& prefix);
  /// Removes the folder and everything in it.
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// The folder.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tl
