#pragma once

// The folder a run keeps its saves and analytics in, claimed for this process alone.
//
// Claiming creates the folder if missing, checks a file can be written in it, and takes
// an advisory lock (flock on `<folder>/.lock`, released when the process ends, even by
// a kill). When any step fails the run goes on with saves and analytics in memory:
// `usable()` is false and `reason()` says why. A second instance on a folder in use
// gets the same treatment rather than an exit, so the player still plays, and nothing
// the first instance writes (its store, its temporary files, its analytics) is touched.

#include <filesystem>
#include <string>

namespace tl {

class DataFolder {
 public:
  /// Claims `folder`; never throws.
  static DataFolder Claim(std::filesystem::path folder);

  DataFolder(DataFolder&& other) noexcept;
  DataFolder& operator=(DataFolder&& other) noexcept;
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
  ~DataFolder();

  /// True when this process holds the folder and may write there.
  bool usable() const { return lockFd_ >= 0; }
  /// Why the folder cannot be used (empty when it can).
  const std::string& reason() const { return reason_; }
  /// The folder.
  const std::filesystem::path& path() const { return path_; }

 private:
  DataFolder(std::filesystem::path folder) : path_(std::move(folder)) {}
  std::filesystem::path path_;
  std::string reason_;
  int lockFd_ = -1;
};

}  // namespace tl
