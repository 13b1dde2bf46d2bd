/*
 * Turns a folder path into an object that owns an exclusive lock on it. Claim works through
 * creating, locking and probing in that order, and returns at the first failure with a reason text
 * and no descriptor. The descriptor doubles as the success flag: it is stored only after the write
 * probe has passed, so each failing path after the open has to close it by hand.
 */
#include "engine/prefs/DataFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tl {

DataFolder DataFolder::Claim(fs::path folder) {
  DataFolder d(std::move(folder));
  std::error_code ec;
  fs::create_directories(d.path_, ec);
  if (ec) {
    d.reason_ = fmt::format("cannot create {}: {}", d.path_.string(), ec.message());
    return d;
  }
  if (!fs::is_directory(d.path_, ec)) {
    d.reason_ = fmt::format("{} is not a folder", d.path_.string());
    return d;
  }
  const fs::path lockFile = d.path_ / ".lock";
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    d.reason_ = fmt::format("cannot open {}: {}", lockFile.string(), std::strerror(errno));
    return d;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close, which may change errno.
    const int err = errno;
    ::close(fd);
    d.reason_ = err == EWOULDBLOCK
                    ? fmt::format("{} is in use by another instance of the game", d.path_.string())
                    : fmt::format("cannot lock {}: {}", lockFile.string(), std::strerror(err));
    return d;
  }
  // The lock file may be writable while the folder is not (permissions changed since).
  std::string probe = (d.path_ / ".write-probe-XXXXXX").string();
  // mkstemp replaces the X's inside probe itself, so the unlink below gets the real name.
  const int probeFd = ::mkstemp(probe.data());
  if (probeFd < 0) {
    d.reason_ = fmt::format("cannot write in {}: {}", d.path_.string(), std::strerror(errno));
    ::close(fd);
    return d;
  }
  ::close(probeFd);
  ::unlink(probe.c_str());
  d.lockFd_ = fd;
  return d;
}

// The source is left with -1, so its destructor closes nothing and the lock keeps a single owner.
DataFolder::DataFolder(DataFolder&& other) noexcept
    : path_(std::move(other.path_)),
      reason_(std::move(other.reason_)),
      lockFd_(std::exchange(other.lockFd_, -1)) {}

DataFolder& DataFolder::operator=(DataFolder&& other) noexcept {
  if (this != &other) {
    // Lets go of the folder held so far; overwriting the descriptor would leave that lock taken
    // until the process ends.
    if (lockFd_ >= 0) ::close(lockFd_);
    path_ = std::move(other.path_);
    reason_ = std::move(other.reason_);
    lockFd_ = std::exchange(other.lockFd_, -1);
  }
  return *this;
}

DataFolder::~DataFolder() {
  if (lockFd_ >= 0) ::close(lockFd_);  // closing releases the lock
}

}  // namespace tl
