/*
 * Tests the static front that the game uses to reach a single PrefStore. Calls go to whichever
 * store was opened last, while the reporter, the write observer and the two saving modes stay in
 * force from one Open to the next. The fixture collects reports and observed writes in its own
 * lists, and opening the same file again stands for a restart. Because everything is static, a
 * test must leave no store, mode or callback behind.
 */
#include "engine/prefs/Preferences.h"

#include "tests/engine/prefs/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tl::test {
namespace {

using test::Reports;
using test::TempFolder;
using Writes = std::vector<std::pair<std::string, std::int32_t>>;

class PlayerPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Preferences::SetErrorReporter(reports.Reporter());
    // The callback holds a pointer to this fixture, which lives for one test only, so TearDown has
    // to remove it.
    Preferences::SetWriteObserver(
        [this](std::string_view key, std::int32_t value) { writes.emplace_back(key, value); });
  }
  // Close may still write, and that write may fail, so the reporter is removed only after it.
  // Leaving write-behind first lets the writer finish.
  void TearDown() override {
    Preferences::WriteBehind(false);
    Preferences::DeferWrites(false);
    Preferences::Close();
    Preferences::SetWriteObserver({});
    Preferences::SetErrorReporter({});
  }
  Reports reports;
  Writes writes;
};

TEST_F(PlayerPrefsTest, OpenedStoreKeepsWritesAcrossReopenAndObserverSeesEach) {
  TempFolder dir;
  const auto file = dir / "turbolanes/prefs.json";
  Preferences::Open(file);
  EXPECT_EQ(Preferences::GetInt("Coins", 100), 100);
  Preferences::SetInt("Coins", 100);
  Preferences::SetInt("Level", 2);
  Preferences::SetInt("Coins", 300);
  Preferences::SetInt("car", 1);
  Preferences::DeleteKey("car");
  // The first GetInt stored nothing, so setting Coins to its default of 100 counts as a write.
  // Deletes are not passed to the observer.
  EXPECT_EQ(writes, (Writes{{"Coins", 100}, {"Level", 2}, {"Coins", 300}, {"car", 1}}));

  Preferences::Open(file);  // as a restart would
  EXPECT_TRUE(Preferences::IsOpen());
  EXPECT_EQ(Preferences::GetInt("Coins", 100), 300);
  EXPECT_EQ(Preferences::GetInt("Level", 1), 2);
  EXPECT_FALSE(Preferences::HasKey("car"));
  Preferences::DeleteAll();
  Preferences::Open(file);
  EXPECT_FALSE(Preferences::HasKey("Coins"));
  EXPECT_THAT(reports.lines, ::testing::IsEmpty());
}

// Deferred, a frame's changes reach the file together at the flush after the frame; what is
// still pending when the store is closed or replaced is written then.
TEST_F(PlayerPrefsTest, DeferredWritesReachTheFileTogetherAtFlushAndOnClose) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
  // Opens a second store each time, so it sees the file and not the values in memory; -1 stands
  // for a key that is not on disk.
  auto onDisk = [&](const char* key) { return PrefStore::Open(file, reports.Reporter()).GetInt(key, -1); };
  Preferences::DeferWrites(true);
  Preferences::Open(file);
  Preferences::SetInt("Coins", 100);
  Preferences::SetInt("Level", 2);
  EXPECT_EQ(Preferences::GetInt("Coins"), 100);
  // GetInt above already answers 100 from memory, while the file has nothing until Flush.
  EXPECT_EQ(onDisk("Coins"), -1);
  Preferences::Flush();
  EXPECT_EQ(onDisk("Coins"), 100);
  EXPECT_EQ(onDisk("Level"), 2);

  Preferences::SetInt("Coins", 300);
  Preferences::DeleteKey("Level");
  Preferences::Close();
  EXPECT_EQ(onDisk("Coins"), 300);
  // A pending delete is written by Close just like a pending value: Level was 2 on disk before.
  EXPECT_EQ(onDisk("Level"), -1);

  Preferences::Open(file);  // deferral is kept across Open; turning it off writes at once
  Preferences::SetInt("car", 4);
  Preferences::DeferWrites(false);
  EXPECT_EQ(onDisk("car"), 4);
  Preferences::SetInt("car", 5);
  EXPECT_EQ(onDisk("car"), 5);
  EXPECT_EQ(writes, (Writes{{"Coins", 100}, {"Level", 2}, {"Coins", 300}, {"car", 4}, {"car", 5}}));
  EXPECT_THAT(reports.lines, ::testing::IsEmpty());
}

// The windowed game's set-up: write-behind is kept across Open, and Close waits for the writer.
TEST_F(PlayerPrefsTest, WriteBehindIsKeptAcrossOpenAndCloseWaitsForTheWriter) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
  Preferences::DeferWrites(true);
  Preferences::WriteBehind(true);
  Preferences::Open(file);
  Preferences::SetInt("Coins", 100);
  Preferences::Flush();
  Preferences::Open(file);  // as a restart would: the old store's writer has finished
  EXPECT_EQ(Preferences::GetInt("Coins"), 100);
  Preferences::SetInt("Coins", 300);
  Preferences::Flush();
  Preferences::Close();
  EXPECT_EQ(PrefStore::Open(file).GetInt("Coins", -1), 300);
  EXPECT_THAT(reports.lines, ::testing::IsEmpty());
}

TEST_F(PlayerPrefsTest, InMemoryStoreStartsEmptyAndTouchesNoDisk) {
  Preferences::OpenInMemory();
  Preferences::SetInt("Level", 5);
  EXPECT_EQ(Preferences::GetInt("Level", 1), 5);
  EXPECT_FALSE(Preferences::Store().Persistent());
  EXPECT_TRUE(Preferences::Store().File().empty());
  EXPECT_EQ(writes, (Writes{{"Level", 5}}));

  // Opening in memory again starts a new store; nothing carries over from the one before.
  Preferences::OpenInMemory();
  EXPECT_FALSE(Preferences::HasKey("Level"));
  EXPECT_THAT(reports.lines, ::testing::IsEmpty());
}

// Needs a start with no store open, which the Close in TearDown leaves behind for the next test.
TEST_F(PlayerPrefsTest, UseBeforeOpenReportsOnceAndKeepsValuesInMemory) {
  EXPECT_FALSE(Preferences::IsOpen());
  EXPECT_EQ(Preferences::GetInt("Level", 1), 1);
  Preferences::SetInt("Level", 3);
  EXPECT_EQ(Preferences::GetInt("Level", 1), 3);
  // Values are kept, but using the front this way does not count as opening it.
  EXPECT_FALSE(Preferences::IsOpen());
  // Three calls used the unopened store, two reads and one write, and together they give one line.
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_THAT(reports.lines[0], ::testing::HasSubstr("before the store was opened"));
}

}  // namespace
}  // namespace tl::test
