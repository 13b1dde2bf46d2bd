#pragma once

// Reading a whole file that comes from outside the program (content, saves, scripts, fonts,
// sounds): only a regular file is read, and at most a given size. A FIFO, a device or a folder
// in its place is refused at once instead of blocking the open or reading without end.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tl {

/// How reading an outside file went.
enum class InputFileResult { Ok, Missing, Failed };

/// Reads all of `file` into `bytes` when it is a regular file of at most `maxBytes`. Missing
/// when nothing is there; Failed with the reason in `failure`, worded to follow "cannot open
/// <file>: " ("a FIFO, not a regular file").
InputFileResult ReadInputFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& bytes,
                              std::string& failure);

}  // namespace tl
