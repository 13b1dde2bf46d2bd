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
    Preferences::SetWriteObserver(
        [this](std::string_view key, std::int32_t value) { writes.emplace_back(key, value); });
  }
  void TearDown() override {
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

TEST_F(PlayerPrefsTest, InMemoryStoreStartsEmptyAndTouchesNoDisk) {
  Preferences::OpenInMemory();
  Preferences::SetInt("Level", 5);
  EXPECT_EQ(Preferences::GetInt("Level", 1), 5);
  EXPECT_FALSE(Preferences::Store().Persistent());
  EXPECT_TRUE(Preferences::Store().File().empty());
  EXPECT_EQ(writes, (Writes{{"Level", 5}}));

  Preferences::OpenInMemory();
  EXPECT_FALSE(Preferences::HasKey("Level"));
  EXPECT_THAT(reports.lines, ::testing::IsEmpty());
}

TEST_F(PlayerPrefsTest, UseBeforeOpenReportsOnceAndKeepsValuesInMemory) {
  EXPECT_FALSE(Preferences::IsOpen());
  EXPECT_EQ(Preferences::GetInt("Level", 1), 1);
  Preferences::SetInt("Level", 3);
  EXPECT_EQ(Preferences::GetInt("Level", 1), 3);
  EXPECT_FALSE(Preferences::IsOpen());
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_THAT(reports.lines[0], ::testing::HasSubstr("before the store was opened"));
}

}  // namespace
}  // namespace tl::test
