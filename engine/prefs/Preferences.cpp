/*
 * Routes the static preference calls to one process-wide current store, kept in a function-local
 * state beside the reporter, the observer and the two write modes. Reads and writes go through
 * Store(), which puts an in-memory store in place when none is current. Modes set before a file is
 * opened are remembered and handed over when Open creates its store; those set later also go
 * straight to the current one.
 */
#include "engine/prefs/Preferences.h"

#include <optional>
#include <utility>

namespace tl {
namespace {

struct Current {
  std::optional<PrefStore> store;
  bool opened = false;  // by Open or OpenInMemory, not by the fallback
  PrefErrorReporter report;
  PrefWriteObserver observer;
  bool defer = false;
  bool writeBehind = false;
};

Current& State() {
  static Current current;
  return current;
}

}  // namespace

void Preferences::Open(const std::filesystem::path& file) {
  Current& s = State();
  // The reset has to come before the new store is built: the old one's destructor writes its
  // pending deferred changes, so reopening the same file loads them too.
  s.store.reset();  // the old store's file is left as last written
  s.store.emplace(PrefStore::Open(file, s.report));
  s.store->DeferWrites(s.defer);
  s.store->WriteBehind(s.writeBehind);
  s.opened = true;
}

void Preferences::OpenInMemory() {
  Current& s = State();
  s.store.emplace(PrefStore::InMemory(s.report));
  s.opened = true;
}

void Preferences::Close() {
  Current& s = State();
  s.store.reset();
  s.opened = false;
}

bool Preferences::IsOpen() { return State().opened; }

PrefStore& Preferences::Store() {
  Current& s = State();
  // The fallback leaves `opened` false, so IsOpen still says no. As the fallback store stays in
  // place, later calls skip this report until Close drops it.
  if (!s.store) {
    // An engine start-up mistake; the game keeps running, but nothing is saved.
    constexpr std::string_view message = "preferences used before the store was opened; they stay in memory";
    s.report ? s.report(message) : ReportPrefErrorToStderr(message);
    s.store.emplace(PrefStore::InMemory(s.report));
  }
  return *s.store;
}

std::filesystem::path Preferences::SavedTo() {
  const PrefStore& store = Store();
  return store.Persistent() ? store.File() : std::filesystem::path();
}

void Preferences::SetErrorReporter(PrefErrorReporter report) {
  Current& s = State();
  s.report = std::move(report);
  if (s.store) s.store->SetErrorReporter(s.report);
}

void Preferences::SetWriteObserver(PrefWriteObserver observer) { State().observer = std::move(observer); }

void Preferences::DeferWrites(bool on) {
  Current& s = State();
  s.defer = on;
  if (s.store) s.store->DeferWrites(on);
}

void Preferences::WriteBehind(bool on) {
  Current& s = State();
  s.writeBehind = on;
  if (s.store) s.store->WriteBehind(on);
}

void Preferences::Flush() {
  if (Current& s = State(); s.store) s.store->Flush();
}

std::int32_t Preferences::GetInt(std::string_view key, std::int32_t defaultValue) {
  return Store().GetInt(key, defaultValue);
}

void Preferences::SetInt(std::string_view key, std::int32_t value) {
  Store().SetInt(key, value);
  // Runs once the store has taken the value, even if it equals the one already held. Deletions do
  // not reach the observer.
  if (const PrefWriteObserver& observer = State().observer) observer(key, value);
}

bool Preferences::HasKey(std::string_view key) { return Store().HasKey(key); }

void Preferences::DeleteKey(std::string_view key) { Store().DeleteKey(key); }

void Preferences::DeleteAll() { Store().DeleteAll(); }

}  // namespace tl
