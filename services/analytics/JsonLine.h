#pragma once
// Shared by the JSON-lines sinks; not part of the public surface.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace tl::analytics {

/// Creates dataDir and opens `path` for appending; throws std::runtime_error naming the path on
/// failure, and when something other than a regular file stands there (a FIFO, a device, a folder).
std::ofstream OpenJsonLines(const std::filesystem::path& dataDir, const std::filesystem::path& path);

/// Writes `line` as one line and flushes; a failed write is reported once on stderr, never thrown.
void WriteJsonLine(std::ofstream& out, const std::filesystem::path& path, const nlohmann::json& line,
                   bool& reportedError);

}  // namespace tl::analytics
