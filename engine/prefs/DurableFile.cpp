#include "engine/prefs/DurableFile.h"

#include "engine/json/InputFile.h"
#include "engine/json/JsonRead.h"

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

// A temporary is named after its file, then this marker, then six characters that mkostemp fills
// in.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::string_view kTempPattern = "XXXXXX";

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

Failure Fail(std::string_view step, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", step, path.string(), ErrnoText(err));
}

// A bare name such as prefs.json has an empty parent path, which open would reject; it stands for
// the current folder.
fs::path FolderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// A rename or a new file is only durable once the folder holding its entry is synced.
Failure SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open folder", folder, errno);
  int rc = ::fsync(fd);
  // Taken before close can change it; it only means something when rc is not 0.
  int err = errno;
  ::close(fd);
  if (rc != 0) return Fail("cannot sync folder", folder, err);
  return std::nullopt;
}

// A write may take fewer bytes than it was given, so the written part is dropped and the rest
// tried again. On false, errno still holds the cause for the caller.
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

// Writes `bytes` to a new temporary file beside `file` and makes them durable; `temp` names it.
Failure WriteTemporary(const fs::path& file, std::string_view bytes, std::string& temp) {
  temp = file.string();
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
  if (failure) ::unlink(temp.c_str());
  return failure;
}

// Renames the temporary file over `file`, or removes it when that fails.
Failure ReplaceBy(const fs::path& file, const std::string& temp) {
  if (::rename(temp.c_str(), file.c_str()) == 0) return std::nullopt;
  Failure failure = Fail("cannot rename temporary file over", file, errno);
  ::unlink(temp.c_str());
  return failure;
}

// Makes `previous` hold what `file` holds now, replacing it in one rename: a second name for the
// same file where the file system has hard links (nothing is written), a durable copy where it
// has not. When that cannot be done the older copy stays, which is still a whole store.
void KeepPrevious(const fs::path& file, const fs::path& previous) {
  std::string temp = previous.string();
  temp.append(kTempMarker).append(kTempPattern);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // a free name, for the link
  if (fd < 0) return;
  ::close(fd);
  ::unlink(temp.c_str());
  if (::link(file.c_str(), temp.c_str()) == 0) {
    if (::rename(temp.c_str(), previous.c_str()) != 0) ::unlink(temp.c_str());
    return;
  }
  if (errno == ENOENT) return;  // nothing saved yet, or the file was set aside: the copy stays
  std::string bytes, failure;
  if (ReadWholeFile(file, bytes, failure) == ReadResult::Ok) WriteFileAtomically(previous, bytes);
}

}  // namespace

ReadResult ReadWholeFile(const fs::path& file, std::string& bytes, std::string& failure) {
  switch (ReadInputFile(file, kMaxJsonBytes, bytes, failure)) {
    case InputFileResult::Ok:
      return ReadResult::Ok;
    case InputFileResult::Missing:
      return ReadResult::Missing;
    case InputFileResult::Failed:
      break;
  }
  return ReadResult::Failed;
}

Failure WriteFileAtomically(const fs::path& file, std::string_view bytes) {
  std::string temp;
  if (Failure failure = WriteTemporary(file, bytes, temp)) return failure;
  if (Failure failure = ReplaceBy(file, temp)) return failure;
  return SyncFolder(FolderOf(file));
}

fs::path PreviousCopyOf(const fs::path& file) {
  fs::path previous = file;
  previous += ".previous";
  return previous;
}

Failure WriteKeepingPrevious(const fs::path& file, std::string_view bytes) {
  std::string temp;
  if (Failure failure = WriteTemporary(file, bytes, temp)) return failure;
  KeepPrevious(file, PreviousCopyOf(file));
  if (Failure failure = ReplaceBy(file, temp)) return failure;
  return SyncFolder(FolderOf(file));  // both renames at once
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

// Must not run during a write of the same file, since a temporary in use matches too. For
// prefs.json the prefix has 15 characters, so only names of exactly 21 that start with it are
// removed.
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
  // Removal waits until the walk is over, so the folder does not change under the iterator.
  for (const fs::path& path : stale) fs::remove(path, ec);
}

Failure CreateFolder(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Collects the missing folders from the deepest up. For /a/b/c with only /a present, that is
  // /a/b/c and /a/b, and the folders synced below are /a/b and /a.
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this the loop would never end.
    if (p == p.parent_path()) break;
  }
  if (missing.empty()) return std::nullopt;
  // A false result without an error code means the folder already exists, which is fine here.
  if (!fs::create_directories(folder, ec) && ec) {
    return fmt::format("cannot create folder {}: {}", folder.string(), ec.message());
  }
  for (const fs::path& created : missing) {
    if (Failure failure = SyncFolder(FolderOf(created))) return failure;
  }
  return std::nullopt;
}

}  // namespace tl::prefs_detail
