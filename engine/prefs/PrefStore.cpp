#include "engine/prefs/PrefStore.h"

#include "engine/json/JsonRead.h"
#include "engine/prefs/DurableFile.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace tl {
namespace {

using namespace prefs_detail;
using Values = std::map<std::string, std::int32_t, std::less<>>;

// The store is an object of integers; a little room is left for values that are wrongly nested.
constexpr int kMaxStoreDepth = 8;

PrefErrorReporter OrStderr(PrefErrorReporter report) {
  if (report) return report;
  return ReportPrefErrorToStderr;
}

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 if there is none.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < s.size() && byte(k) >= lo && byte(k) <= hi;
  };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    const unsigned char hi = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// JSON strings hold Unicode text, keys hold any bytes: '%' and every byte outside valid
// UTF-8 become %XX, so readable keys stay readable on disk.
std::string EncodeKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (size_t i = 0; i < key.size();) {
    const size_t n = key[i] == '%' ? 0 : Utf8SequenceLength(key, i);
    if (n == 0) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(key[i]));
      ++i;
    } else {
      out.append(key.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::string> DecodeKey(std::string_view stored) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '%') {
      out += stored[i];
      continue;
    }
    if (i + 2 >= stored.size()) return std::nullopt;
    const int hi = hex(stored[i + 1]);
    const int lo = hex(stored[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Only the form EncodeKey writes is accepted, so two stored keys never name one key.
  if (EncodeKey(out) != stored) return std::nullopt;
  return out;
}

std::string Quoted(const std::string& text) { return json(text).dump(); }

// Fills `values` from the file's bytes, or says why none of them can be used. An entry
// that cannot be read is left out and described in `badEntries`; the others still count.
std::optional<std::string> Parse(const std::string& bytes, Values& values,
                                 std::vector<std::string>& badEntries) {
  json doc;
  // A store is one flat object: anything nested deeper is damage, found before it is walked.
  if (auto problem = ParseJson(bytes, doc, kMaxStoreDepth)) {
    return fmt::format("is not a readable store ({}{})", problem->what,
                       problem->path.empty() ? "" : " at " + problem->path);
  }
  if (!doc.is_object()) return std::string("does not hold a JSON object");
  for (const auto& [stored, value] : doc.items()) {
    std::optional<std::string> key = DecodeKey(stored);
    if (!key) {
      badEntries.push_back(fmt::format("badly escaped key {}", Quoted(stored)));
      continue;
    }
    if (!value.is_number_integer()) {
      badEntries.push_back(fmt::format("{} is not an integer: {}", Quoted(stored), JsonExcerpt(value)));
      continue;
    }
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                          : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits) {
      badEntries.push_back(fmt::format("{} is out-of-range: {}", Quoted(stored), JsonExcerpt(value)));
      continue;
    }
    values.emplace(std::move(*key), static_cast<std::int32_t>(value.get<std::int64_t>()));
  }
  return std::nullopt;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

std::string Serialize(const Values& values) {
  json doc = json::object();
  for (const auto& [key, value] : values) doc[EncodeKey(key)] = value;
  return doc.dump(2) + "\n";
}

}  // namespace

void ReportPrefErrorToStderr(std::string_view message) { fmt::print(stderr, "prefs: {}\n", message); }

// A write-behind store's writer thread: replaces the file with the newest content handed
// over and keeps each write's outcome for the main thread. It holds its own copy of the
// path, so the store may move while it writes.
struct PrefStore::Writer {
  explicit Writer(fs::path f) : file(std::move(f)), thread([this] { Run(); }) {}
  ~Writer() {  // writes what is waiting first
    {
      std::lock_guard lock(m);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }
  void Write(std::string bytes) {
    {
      std::lock_guard lock(m);
      next = std::move(bytes);
    }
    wake.notify_all();
  }
  void Drain() {
    std::unique_lock lock(m);
    idle.wait(lock, [&] { return !next && !busy; });
  }
  std::vector<Failure> TakeOutcomes() {
    std::lock_guard lock(m);
    return std::exchange(outcomes, {});
  }
  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      wake.wait(lock, [&] { return next || stop; });
      if (!next) return;
      const std::string bytes = std::move(*next);
      next.reset();
      busy = true;
      lock.unlock();
      Failure failure = WriteKeepingPrevious(file, bytes);
      lock.lock();
      busy = false;
      outcomes.push_back(std::move(failure));
      idle.notify_all();
    }
  }

  const fs::path file;
  std::mutex m;
  std::condition_variable wake, idle;
  std::optional<std::string> next;  // the newest content, not yet being written
  bool busy = false, stop = false;
  std::vector<Failure> outcomes;  // of the writes done since the main thread last took them
  std::thread thread;             // last: starts once the rest is made
};

PrefStore::PrefStore(fs::path file, PrefErrorReporter report, bool persistent)
    : file_(std::move(file)), report_(OrStderr(std::move(report))), persistent_(persistent) {}

PrefStore PrefStore::Open(fs::path file, PrefErrorReporter report) {
  PrefStore store(std::move(file), std::move(report), true);
  store.Load();
  return store;
}

PrefStore PrefStore::InMemory(PrefErrorReporter report) { return PrefStore({}, std::move(report), false); }

PrefStore::PrefStore(PrefStore&& o) noexcept
    : file_(std::move(o.file_)),
      values_(std::move(o.values_)),
      report_(std::move(o.report_)),
      persistent_(o.persistent_),
      saveFailing_(o.saveFailing_),
      defer_(o.defer_),
      pending_(std::exchange(o.pending_, false)),
      writer_(std::move(o.writer_)) {
  o.persistent_ = false;  // what is left behind never writes
}

PrefStore& PrefStore::operator=(PrefStore&& o) noexcept {
  if (this == &o) return *this;
  Flush();
  StopWriter();
  file_ = std::move(o.file_);
  values_ = std::move(o.values_);
  report_ = std::move(o.report_);
  persistent_ = std::exchange(o.persistent_, false);
  saveFailing_ = o.saveFailing_;
  defer_ = o.defer_;
  pending_ = std::exchange(o.pending_, false);
  writer_ = std::move(o.writer_);
  return *this;
}

PrefStore::~PrefStore() {
  Flush();
  StopWriter();
}

void PrefStore::DeferWrites(bool on) {
  defer_ = on;
  if (!on) Flush();
}

void PrefStore::Flush() {
  Collect();
  if (!pending_) return;
  pending_ = false;
  Save();
}

void PrefStore::WriteBehind(bool on) {
  if (on) {
#ifndef TL_NO_THREADS  // without threads (the web build) a save stays within its frame
    if (!writer_ && persistent_) writer_ = std::make_unique<Writer>(file_);
#endif
    return;
  }
  Flush();
  StopWriter();
}

void PrefStore::Collect() {
  if (!writer_) return;
  for (Failure& failure : writer_->TakeOutcomes()) SaveOutcome(std::move(failure));
}

void PrefStore::StopWriter() {
  if (!writer_) return;
  writer_->Drain();
  Collect();
  writer_.reset();
}

void PrefStore::Changed() {
  if (defer_)
    pending_ = true;
  else
    Save();
}

void PrefStore::SetErrorReporter(PrefErrorReporter report) { report_ = OrStderr(std::move(report)); }

void PrefStore::Load() {
  if (Failure failure = CreateFolder(file_.parent_path())) {
    report_(fmt::format("{}; preferences stay in memory this session", *failure));
    persistent_ = false;
    return;
  }
  RemoveStaleTemporaries(file_);
  RemoveStaleTemporaries(PreviousCopyOf(file_));

  std::string bytes;
  std::string readFailure;
  std::optional<std::string> problem;
  switch (ReadWholeFile(file_, bytes, readFailure)) {
    case ReadResult::Missing:
      // Never saved, or lost since: the copy kept at the last save is the player's progress.
      if (std::string why; LoadPrevious(why)) {
        report_(fmt::format("preferences file {} is missing; {}", file_.string(), why));
        Save();
      } else if (!why.empty()) {
        report_(fmt::format("preferences file {} is missing{}; started empty", file_.string(), why));
      }
      return;
    case ReadResult::Failed:
      problem = fmt::format("cannot be read ({})", readFailure);
      break;
    case ReadResult::Ok: {
      Values loaded;
      std::vector<std::string> bad;
      problem = Parse(bytes, loaded, bad);
      if (!problem) {
        values_ = std::move(loaded);
        if (!bad.empty()) SetBadEntriesAside(bytes, bad);
        return;
      }
      break;
    }
  }

  fs::path movedTo;
  if (Failure failure = MoveAside(file_, movedTo)) {
    // Writing now would replace the only copy of what the player had saved.
    persistent_ = false;
    report_(
        fmt::format("preferences file {} {}; {}, so it is left as it is and preferences stay in memory "
                    "this session",
                    file_.string(), *problem, *failure));
    return;
  }
  std::string why;
  if (LoadPrevious(why)) {
    report_(fmt::format("preferences file {} {}; kept it as {} and {}", file_.string(), *problem,
                        movedTo.string(), why));
    Save();
    return;
  }
  report_(fmt::format("preferences file {} {}; kept it as {} and started empty{}", file_.string(), *problem,
                      movedTo.string(), why));
}

bool PrefStore::LoadPrevious(std::string& why) {
  const fs::path previous = PreviousCopyOf(file_);
  std::string bytes, readFailure;
  std::optional<std::string> problem;
  switch (ReadWholeFile(previous, bytes, readFailure)) {
    case ReadResult::Missing:
      return false;
    case ReadResult::Failed:
      problem = fmt::format("cannot be read ({})", readFailure);
      break;
    case ReadResult::Ok: {
      Values loaded;
      std::vector<std::string> bad;  // the entries that can be read are the best there is
      problem = Parse(bytes, loaded, bad);
      if (!problem) {
        values_ = std::move(loaded);
        why = fmt::format("went back to the copy kept at the last save, {}", previous.string());
        return true;
      }
      break;
    }
  }
  // The next saves would replace it: damaged, it is kept aside as the file is.
  fs::path movedTo;
  const Failure failure = MoveAside(previous, movedTo);
  why = fmt::format("; the copy kept at the last save, {}, {} ({})", previous.string(), *problem,
                    failure ? *failure : "kept it as " + movedTo.string());
  return false;
}

void PrefStore::SetBadEntriesAside(const std::string& bytes, const std::vector<std::string>& bad) {
  const std::string what =
      fmt::format("preferences file {} has entries that cannot be read ({})", file_.string(), Join(bad));
  fs::path copiedTo;
  if (Failure failure = CopyAside(file_, bytes, copiedTo)) {
    // Writing now would replace the only copy of the bad entries.
    persistent_ = false;
    report_(fmt::format("{}; {}, so the file is left as it is and preferences stay in memory this session",
                        what, *failure));
    return;
  }
  report_(fmt::format("{}; kept a copy as {} and the other entries", what, copiedTo.string()));
  Save();
}

void PrefStore::Save() {
  if (!persistent_) return;
  if (writer_) {
    Collect();
    writer_->Write(Serialize(values_));
    return;
  }
  SaveOutcome(WriteKeepingPrevious(file_, Serialize(values_)));
}

void PrefStore::SaveOutcome(Failure failure) {
  if (failure) {
    if (!saveFailing_) report_(fmt::format("cannot save preferences: {}; values stay in memory", *failure));
    saveFailing_ = true;
    return;
  }
  saveFailing_ = false;
}

std::int32_t PrefStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
  auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

void PrefStore::SetInt(std::string_view key, std::int32_t value) {
  auto it = values_.find(key);
  // The value it holds already (a level's rewards set several again): the file has it, or a
  // pending write will; only a failing store tries again.
  if (it != values_.end() && it->second == value && !saveFailing_) return;
  if (it == values_.end()) {
    values_.emplace(std::string(key), value);
  } else {
    it->second = value;
  }
  Changed();
}

bool PrefStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void PrefStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end() && !saveFailing_) return;
  if (it != values_.end()) values_.erase(it);
  Changed();
}

void PrefStore::DeleteAll() {
  if (values_.empty() && !saveFailing_) return;
  values_.clear();
  Changed();
}

}  // namespace tl
