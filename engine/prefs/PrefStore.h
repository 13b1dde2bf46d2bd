#pragma once
// Engine-internal: game code uses the Preferences facade.

// The integer preference store: string keys, 32-bit signed values, one JSON file.
//
// Every change is written to the file at once and atomically (temporary file in the
// same folder, fsync, rename over the file, fsync the folder), so a process killed at
// any moment leaves either the old or the new content. With writes deferred, the changes
// made until the next Flush go to the file in one such write (the front-end flushes at
// the end of every frame and before it exits). With write-behind on as well (the windowed
// game), a flush hands the new content to a writer thread, so an fsync that takes tens of
// milliseconds costs no frame; a failed write is reported at a later flush. Each write first
// keeps what the file held as `<file>.previous` (a hard link, so no data is written twice). A
// file that cannot be read or does not hold a valid store is reported once and moved aside as
// `<file>.damaged-N` (N = first free number, earlier copies are never overwritten); the store
// then goes back to the previous copy (and rewrites the file from it), or starts empty when
// that cannot be used either. A missing file with a previous copy beside it goes back to the
// copy the same way. Entries that cannot be read (a value that is not a 32-bit integer, a badly
// escaped key) cost only themselves: they are named in one report, the file is copied
// to `<file>.damaged-N` and rewritten with the other entries. Keys may hold any bytes; on disk, '%' and bytes
// that are not valid UTF-8 are written as %XX so the file stays a readable JSON object.
//
// Main thread only: a store is not safe to use from several threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

/// Receives one line of text describing a preference error the store survived.
using PrefErrorReporter = std::function<void(std::string_view message)>;

/// The reporter used when none is given: writes the message as one line to stderr.
void ReportPrefErrorToStderr(std::string_view message);

class PrefStore {
 public:
  /// Loads the store bound to `file`, creating its folder if missing; an empty reporter writes to stderr.
  static PrefStore Open(std::filesystem::path file, PrefErrorReporter report = {});
  /// A store that lives in memory only and never touches the disk.
  static PrefStore InMemory(PrefErrorReporter report = {});

  PrefStore(PrefStore&& other) noexcept;
  PrefStore& operator=(PrefStore&& other) noexcept;
  PrefStore(const PrefStore&) = delete;
  PrefStore& operator=(const PrefStore&) = delete;
  /// Writes deferred changes that are still pending.
  ~PrefStore();

  /// The value stored under `key`, or `defaultValue` if there is none.
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
  /// Stores `value` under `key` and writes the file at once (not again for the value it holds).
  void SetInt(std::string_view key, std::int32_t value);
  /// True if a value is stored under `key`.
  bool HasKey(std::string_view key) const;
  /// Removes `key` and writes the file at once; a missing key is left alone.
  void DeleteKey(std::string_view key);
  /// Removes every key and writes the file at once.
  void DeleteAll();

  /// On: changes wait for Flush and go to the file together; off (the default): each is
  /// written at once. Turning it off writes what is pending.
  void DeferWrites(bool on);
  /// Writes the pending deferred changes, as one atomic replace of the file (with write-behind,
  /// hands them to the writer), and reports writes of the writer that failed.
  void Flush();
  /// On: saves go to a writer thread in order, a content still waiting replaced by a newer one,
  /// and this returns at once; off (the default): a save is on disk when the call that made it
  /// returns. Turning it off writes what is pending, waits for the writer and reports its failures.
  /// A build without threads has no writer: its saves always end within the call.
  void WriteBehind(bool on);

  /// Every stored value, by key.
  const std::map<std::string, std::int32_t, std::less<>>& values() const { return values_; }
  /// The bound file; empty for an in-memory store.
  const std::filesystem::path& File() const { return file_; }
  /// True while changes reach the file (false in memory, or when the file could not be kept safe).
  bool Persistent() const { return persistent_; }
  /// Replaces the error reporter; an empty one writes to stderr.
  void SetErrorReporter(PrefErrorReporter report);

 private:
  PrefStore(std::filesystem::path file, PrefErrorReporter report, bool persistent);
  void Load();
  // Takes the values of the copy kept at the last save; false with why it cannot be used (or empty
  // when there is none).
  bool LoadPrevious(std::string& why);
  // Keeps a copy of a file with unreadable entries beside it, reports them, and rewrites it without them.
  void SetBadEntriesAside(const std::string& bytes, const std::vector<std::string>& bad);
  void Save();
  // Reports a failed save once until one succeeds.
  void SaveOutcome(std::optional<std::string> failure);
  // Takes the writer's finished saves, in order, to SaveOutcome.
  void Collect();
  // Waits for the writer, takes its outcomes and ends it.
  void StopWriter();
  // Writes now, or marks the change pending while writes are deferred.
  void Changed();

  struct Writer;

  std::filesystem::path file_;
  std::map<std::string, std::int32_t, std::less<>> values_;
  PrefErrorReporter report_;
  bool persistent_ = false;
  bool saveFailing_ = false;  // a failed save is reported once until one succeeds
  bool defer_ = false;
  bool pending_ = false;            // deferred changes not written yet
  std::unique_ptr<Writer> writer_;  // while write-behind is on
};

}  // namespace tl
