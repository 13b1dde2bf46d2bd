#include "engine/prefs/PrefStore.h"

#include "tests/engine/prefs/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tl::test {
namespace {

using test::ReadBytes;
using test::Reports;
using test::TempFolder;

// A writer that confirms each SetInt through a pipe once it has returned, until killed. With
// write-behind (the windowed game's) a returned SetInt is only handed to the writer thread.
[[noreturn]] void RunWriter(const std::filesystem::path& file, int confirmFd, bool writeBehind) {
  PrefStore store = PrefStore::Open(file, [](std::string_view) { ::_exit(3); });
  store.DeferWrites(writeBehind);
  store.WriteBehind(writeBehind);
  for (std::int32_t value = store.GetInt("n", 0) + 1;; ++value) {
    store.SetInt("n", value);
    store.Flush();
    if (::write(confirmFd, &value, sizeof value) != sizeof value) ::_exit(4);
  }
}

// The value a store file holds, or nothing when it is not a whole store.
std::optional<std::int32_t> StoredValue(const std::filesystem::path& file) {
  const nlohmann::json doc = nlohmann::json::parse(ReadBytes(file), nullptr, false);
  if (!doc.is_object() || !doc.contains("n") || !doc["n"].is_number_integer()) return std::nullopt;
  return doc["n"].get<std::int32_t>();
}

class PrefStoreKill : public ::testing::TestWithParam<bool> {};

// At every instant the file is a whole store, and so is the copy of the save before it, which
// is older; saved at once, the file holds the last confirmed value or the next one.
TEST_P(PrefStoreKill, WriterKilledAtAnyMomentLeavesTheFileAndThePreviousCopyWhole) {
  const bool writeBehind = GetParam();
  TempFolder dir;
  const auto file = dir / "prefs.json";
  const auto previous = dir / "prefs.json.previous";
  std::mt19937 rng(20261223);
  std::uniform_int_distribution<int> killAfterMicroseconds(0, 4000);
  std::int32_t stored = 0;
  int killedWithNextValueOnDisk = 0;

  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    int confirm[2];
    ASSERT_EQ(::pipe(confirm), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(confirm[0]);
      RunWriter(file, confirm[1], writeBehind);
    }
    ::close(confirm[1]);
    // Start the clock at the first confirmed write, so every kill lands among writes.
    std::int32_t confirmed = stored;
    ASSERT_EQ(::read(confirm[0], &confirmed, sizeof confirmed), static_cast<ssize_t>(sizeof confirmed));
    ::usleep(static_cast<useconds_t>(killAfterMicroseconds(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited with " << WEXITSTATUS(status);

    for (std::int32_t value; ::read(confirm[0], &value, sizeof value) == sizeof value;) confirmed = value;
    ::close(confirm[0]);

    // Both files as the kill left them, before a store opens (and tidies) the folder. The copy
    // may already name the file's content when the kill came between keeping it and the rename.
    if (!std::filesystem::exists(file)) {
      ASSERT_EQ(stored, 0) << "the file went missing";  // killed before the writer's first save
      continue;
    }
    const std::optional<std::int32_t> onDisk = StoredValue(file);
    ASSERT_TRUE(onDisk) << "the file is not a whole store";
    if (std::filesystem::exists(previous)) {
      const std::optional<std::int32_t> before = StoredValue(previous);
      ASSERT_TRUE(before) << "the previous copy is not a whole store";
      ASSERT_LE(*before, *onDisk);
      if (!writeBehind) {
        ASSERT_GE(*before, *onDisk - 1);
      }
    }

    Reports reports;
    PrefStore store = PrefStore::Open(file, reports.Reporter());
    ASSERT_TRUE(reports.lines.empty()) << reports.lines.front();
    const std::int32_t value = store.GetInt("n", 0);
    ASSERT_EQ(value, *onDisk);
    ASSERT_GE(value, stored);
    if (!writeBehind) {
      ASSERT_GE(value, confirmed);
      ASSERT_LE(value, confirmed + 1);
    }
    killedWithNextValueOnDisk += value == confirmed + 1;
    const std::set<std::string> names = dir.Names();
    ASSERT_TRUE(names.empty() || names == std::set<std::string>{"prefs.json"} ||
                names == (std::set<std::string>{"prefs.json", "prefs.json.previous"}));
    stored = value;
  }
  RecordProperty("values_written", stored);
  RecordProperty("killed_after_rename_before_confirm", killedWithNextValueOnDisk);
}

INSTANTIATE_TEST_SUITE_P(Saves, PrefStoreKill, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WriteBehind") : std::string("AtOnce");
                         });

}  // namespace
}  // namespace tl::test
