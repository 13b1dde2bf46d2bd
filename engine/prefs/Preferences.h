#pragma once

// The game-facing static facade over the current preference store. The engine opens
// the store at start-up; tests open an in-memory store or one in a temporary folder.
// Used before any Open, it reports once and keeps values in memory.
//
// Main thread only, like the store beneath it.

#include "engine/prefs/PrefStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tl {

/// Called after every SetInt with the key and the value written (for the headless trace).
using PrefWriteObserver = std::function<void(std::string_view key, std::int32_t value)>;

class Preferences {
 public:
  Preferences() = delete;

  /// Makes the store bound to `file` current (folder created if missing).
  static void Open(const std::filesystem::path& file);
  /// Makes a fresh in-memory store current.
  static void OpenInMemory();
  /// Drops the current store; the next use reports and falls back to memory.
  static void Close();
  /// True while a store opened by Open or OpenInMemory is current.
  static bool IsOpen();
  /// The current store.
  static PrefStore& Store();
  /// The file the current store's changes reach; empty while they stay in memory.
  static std::filesystem::path SavedTo();

  /// Sets where preference errors go (the engine log); empty writes to stderr. Kept across Open.
  static void SetErrorReporter(PrefErrorReporter report);
  /// Sets the observer of every SetInt; empty removes it. Kept across Open.
  static void SetWriteObserver(PrefWriteObserver observer);
  /// On: changes reach the file at the next Flush, together (PrefStore::DeferWrites). Kept
  /// across Open. The front-end turns it on and flushes after every frame and before it exits.
  static void DeferWrites(bool on);
  /// Writes the current store's pending changes.
  static void Flush();
  /// On: the store's saves go to a writer thread (PrefStore::WriteBehind). Kept across Open.
  /// The windowed front-end turns it on, and off before it exits.
  static void WriteBehind(bool on);

  /// The value stored under `key`, or `defaultValue` if there is none.
  static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
  /// Stores `value` under `key`, writes it (at once, or at the next Flush) and tells the write observer.
  static void SetInt(std::string_view key, std::int32_t value);
  /// True if a value is stored under `key`.
  static bool HasKey(std::string_view key);
  /// Removes `key` and writes the store at once.
  static void DeleteKey(std::string_view key);
  /// Removes every key and writes the store at once.
  static void DeleteAll();
};

}  // namespace tl
