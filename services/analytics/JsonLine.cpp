#include "services/analytics/JsonLine.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <fmt/std.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "services/FileKind.h"

namespace tl::analytics {
namespace {

// Why the file cannot take the lines, or "" when it is a regular file (made when missing). A
// FIFO opened for writing waits for a reader, so the check opens it without waiting; lines
// written to a device such as /dev/zero are lost without a word.
std::string NotAppendable(const std::filesystem::path& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    // ENXIO: a FIFO that no one reads; EISDIR: a folder.
    if (errno == ENXIO) return "a FIFO, not a regular file";
    if (errno == EISDIR) return "a folder, not a regular file";
    return std::error_code(errno, std::generic_category()).message();
  }
  struct stat info {};
  std::string why;
  if (::fstat(fd, &info) != 0)
    why = std::error_code(errno, std::generic_category()).message();
  else if (!S_ISREG(info.st_mode))
    why = fmt::format("{}, not a regular file", FileKind(info.st_mode));
  ::close(fd);
  return why;
}

}  // namespace

std::ofstream OpenJsonLines(const std::filesystem::path& dataDir, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (const std::string why = NotAppendable(path); !why.empty())
    throw std::runtime_error(fmt::format("analytics: cannot open {} for appending: {}", path, why));
  std::ofstream out(path, std::ios::out | std::ios::app | std::ios::binary);
  if (!out) {
    throw std::runtime_error(fmt::format("analytics: cannot open {} for appending{}{}", path, ec ? ": " : "",
                                         ec ? ec.message() : ""));
  }
  return out;
}

void WriteJsonLine(std::ofstream& out, const std::filesystem::path& path, const nlohmann::json& line,
                   bool& reportedError) {
  // Strings come from outside (ad networks); bad UTF-8 is replaced rather than throwing mid-call.
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  // Flushing makes a write error show in the stream state tested next, not at some later event.
  out.flush();
  if (!out && !reportedError) {
    reportedError = true;
    fmt::print(stderr, "analytics: writing {} failed; later events may be lost (check the data folder)\n",
               path);
  }
}

}  // namespace tl::analytics
