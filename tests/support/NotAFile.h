#pragma once
// What can stand where a loader expects a file: a FIFO (opening it waits for a writer), a link
// to /dev/zero (reads without end), a folder, and a regular file past the loader's size limit
// (sparse, so it costs no disk). The loaders' tests put each in place and expect a prompt,
// clear refusal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tl::test {

struct NotAFile {
  const char* name;  // for the test's trace
  const char* says;  // what the refusal says about it
  void (*make)(const std::filesystem::path& where, std::size_t limit);
};

inline const std::vector<NotAFile>& NotFiles() {
  static const std::vector<NotAFile> kinds = {
      {"fifo", "a FIFO, not a regular file",
       [](const std::filesystem::path& p, std::size_t) {
         if (::mkfifo(p.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + p.string());
       }},
      {"link to /dev/zero", "a character device, not a regular file",
       [](const std::filesystem::path& p, std::size_t) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"folder", "a folder, not a regular file",
       [](const std::filesystem::path& p, std::size_t) { std::filesystem::create_directory(p); }},
      {"past the size limit", "more than the",
       [](const std::filesystem::path& p, std::size_t limit) {
         { std::ofstream(p, std::ios::binary) << "{"; }
         std::filesystem::resize_file(p, limit + 1);
       }},
  };
  return kinds;
}

}  // namespace tl::test
