#include "engine/json/InputFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tl {
namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Closes the descriptor whichever way the read ends.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

InputFileResult ReadInputFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& bytes,
                              std::string& failure) {
  bytes.clear();
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; for a regular
  // file the flag changes nothing.
  const FileDescriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (in.fd < 0) {
    if (errno == ENOENT) return InputFileResult::Missing;
    failure = ErrnoText(errno);
    return InputFileResult::Failed;
  }
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) {
    failure = ErrnoText(errno);
    return InputFileResult::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    failure = fmt::format("{}, not a regular file", KindOf(info.st_mode));
    return InputFileResult::Failed;
  }
  auto tooLarge = [&](std::size_t size) {
    failure = fmt::format("{} bytes, more than the {} it may hold", size, maxBytes);
    return InputFileResult::Failed;
  };
  if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > maxBytes)
    return tooLarge(static_cast<std::size_t>(info.st_size));
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = "reading failed: " + ErrnoText(errno);
      bytes.clear();
      return InputFileResult::Failed;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read stops at the limit all the same.
    if (bytes.size() > maxBytes) {
      const std::size_t size = bytes.size();
      bytes.clear();
      return tooLarge(size);
    }
  }
  return InputFileResult::Ok;
}

}  // namespace tl
