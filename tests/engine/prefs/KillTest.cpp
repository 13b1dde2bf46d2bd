/*
 * Kills a writing process with SIGKILL at random moments, 200 times on one file, and checks what a
 * fresh PrefStore then reads. The child sends each value down a pipe after SetInt returns, and the
 * parent drains the pipe after the kill to learn the last confirmed value. Each round counts on
 * from the value the round before left.
 */
#include "engine/prefs/PrefStore.h"

#include "tests/engine/prefs/TempFolder.h"

#include <gtest/gtest.h>

#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tl::test {
namespace {

using test::Reports;
using test::TempFolder;

// A writer that confirms each SetInt through a pipe once it has returned, until killed.
[[noreturn]] void RunWriter(const std::filesystem::path& file, int confirmFd) {
  // Exit codes 3 (the store reported a problem) and 4 (the pipe write failed) show up in the
  // parent's WIFSIGNALED message.
  PrefStore store = PrefStore::Open(file, [](std::string_view) { ::_exit(3); });
  for (std::int32_t value = store.GetInt("n", 0) + 1;; ++value) {
    store.SetInt("n", value);
    if (::write(confirmFd, &value, sizeof value) != sizeof value) ::_exit(4);
  }
}

TEST(PrefStoreKill, WriterKilledAtAnyMomentLeavesTheLastOrTheNextValue) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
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
      RunWriter(file, confirm[1]);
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

    // The parent closed its own write end and the child is dead, so read returns 0 once the pipe
    // is empty and the loop ends.
    for (std::int32_t value; ::read(confirm[0], &value, sizeof value) == sizeof value;) confirmed = value;
    ::close(confirm[0]);

    Reports reports;
    PrefStore store = PrefStore::Open(file, reports.Reporter());
    ASSERT_TRUE(reports.lines.empty()) << reports.lines.front();
    const std::int32_t value = store.GetInt("n", 0);
    // A kill may land between the save and its confirmation: with 41 confirmed, the file may hold
    // 41 or 42.
    ASSERT_GE(value, confirmed);
    ASSERT_LE(value, confirmed + 1);
    killedWithNextValueOnDisk += value == confirmed + 1;
    const std::set<std::string> names = dir.Names();
    // Open has already run, so a temporary file left by the kill must be gone.
    ASSERT_TRUE(names.empty() || names == std::set<std::string>{"prefs.json"});
    stored = value;
  }
  RecordProperty("values_written", stored);
  RecordProperty("killed_after_rename_before_confirm", killedWithNextValueOnDisk);
}

}  // namespace
}  // namespace tl::test
