/*
 * Opens JSON-lines files for appending and writes one flushed line per call; a failed open throws,
 * while a failed write only sets the caller's flag and prints once.
 */
#include "services/analytics/JsonLine.h"

#include <fmt/core.h>
#include <fmt/std.h>

#include <stdexcept>
#include <system_error>

namespace tl::analytics {

std::ofstream OpenJsonLines(const std::filesystem::path& dataDir, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  std::ofstream out(path, std::ios::out | std::ios::app | std::ios::binary);
  // A directory error alone is not fatal: ec only adds its text to the message when the open fails
  // too.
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
