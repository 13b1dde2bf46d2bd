#include "engine/prefs/DurableFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tl::prefs_detail {
namespace {

constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::string_view kTempPattern = "XXXXXX";

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

Failure Fail(std::string_view step, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", step, path.string(), ErrnoText(err));
}

fs::path FolderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// A rename or a new file is only durable once the folder holding its entry is synced.
Failure SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open folder", folder, errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return Fail("cannot sync folder", folder, err);
  return std::nullopt;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

ReadResult ReadWholeFile(const fs::path& file, std::string& bytes, std::string& failure) {
  bytes.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    failure = ErrnoText(errno);
    return ReadResult::Failed;
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = ErrnoText(errno);
      ::close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadResult::Ok;
}

Failure WriteFileAtomically(const fs::path& file, std::string_view bytes) {
  std::string temp = file.string();
  temp.append(kTempMarker).append(kTempPattern);
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail("cannot create temporary file beside", file, errno);

  Failure failure;
  if (!WriteAll(fd, bytes)) {
    failure = Fail("cannot write", temp, errno);
  } else if (::fsync(fd) != 0) {
    failure = Fail("cannot sync", temp, errno);
  }
  if (::close(fd) != 0 && !failure) failure = Fail("cannot close", temp, errno);
  if (!failure && ::rename(temp.c_str(), file.c_str()) != 0) {
    failure = Fail("cannot rename temporary file over", file, errno);
  }
  if (failure) {
    ::unlink(temp.c_str());
    return failure;
  }
  return SyncFolder(FolderOf(file));
}

Failure MoveAside(const fs::path& file, fs::path& movedTo) {
  for (int n = 1; n < 100000; ++n) {
    fs::path target = file;
    target += fmt::format(".damaged-{}", n);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      movedTo = target;
      return SyncFolder(FolderOf(file));
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL) return Fail("cannot move aside", file, errno);
#endif
    // The file system cannot refuse to replace; check first instead.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) continue;
    if (::rename(file.c_str(), target.c_str()) != 0) return Fail("cannot move aside", file, errno);
    movedTo = target;
    return SyncFolder(FolderOf(file));
  }
  return fmt::format("cannot move aside {}: no free name", file.string());
}

Failure CopyAside(const fs::path& file, std::string_view bytes, fs::path& copiedTo) {
  for (int n = 1; n < 100000; ++n) {
    fs::path target = file;
    target += fmt::format(".damaged-{}", n);
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) continue;
    if (Failure failure = WriteFileAtomically(target, bytes)) return failure;
    copiedTo = target;
    return std::nullopt;
  }
  return fmt::format("cannot copy aside {}: no free name", file.string());
}

void RemoveStaleTemporaries(const fs::path& file) {
  const std::string prefix = file.filename().string() + std::string(kTempMarker);
  std::error_code ec;
  std::vector<fs::path> stale;
  for (const fs::directory_entry& entry : fs::directory_iterator(FolderOf(file), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + kTempPattern.size() && name.starts_with(prefix)) {
      stale.push_back(entry.path());
    }
  }
  for (const fs::path& path : stale) fs::remove(path, ec);
}

Failure CreateFolder(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  if (missing.empty()) return std::nullopt;
  if (!fs::create_directories(folder, ec) && ec) {
    return fmt::format("cannot create folder {}: {}", folder.string(), ec.message());
  }
  for (const fs::path& created : missing) {
    if (Failure failure = SyncFolder(FolderOf(created))) return failure;
  }
  return std::nullopt;
}

}  // namespace tl::prefs_detail
