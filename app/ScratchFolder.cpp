// The bot's throw-away data folder.
#include "app/ScratchFolder.h"

#include <fmt/format.h>
#include <fmt/std.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tl {

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  const std::string pattern = (temp / (prefix + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder itself (mode 0700), so no other process can have it first.
  if (!::mkdtemp(name.data()))
    throw std::runtime_error(fmt::format("cannot make a folder in {}: {}", temp, std::strerror(errno)));
  path_ = name.data();
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // a symbolic link inside is removed, not followed
}

}  // namespace tl
