/*
 * Checks the static PlayerPrefs calls against a file, in memory and with no store opened. Values
 * set in one step are read back after a reopen or a replacement, while the fixture records
 * observed writes and reported errors for comparison. Store and hooks are shared between tests, so
 * the fixture installs the hooks before each test and closes and unhooks everything after it.
 */
#include "engine/prefs/player_prefs.h"

#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tl {
namespace {

using test::Reports;
using test::TempFolder;
using Writes = std::vector<std::pair<std::string, std::int32_t>>;

class PlayerPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerPrefs::SetErrorReporter(reports.Reporter());
        PlayerPrefs::SetWriteObserver(
            [this](std::string_view key, std::int32_t value) { writes.emplace_back(key, value); });
    }
    // Closes first, while the hooks can still record, then drops them because their lambdas point
    // into this fixture.
    void TearDown() override {
        PlayerPrefs::Close();
        PlayerPrefs::SetWriteObserver({});
        PlayerPrefs::SetErrorReporter({});
    }
    Reports reports;
    Writes writes;
};

TEST_F(PlayerPrefsTest, OpenedStoreKeepsWritesAcrossReopenAndObserverSeesEach) {
    TempFolder dir;
    const auto file = dir / "turbolanes/prefs.json";
    PlayerPrefs::Open(file);
    EXPECT_EQ(PlayerPrefs::GetInt("Coins", 100), 100);
    PlayerPrefs::SetInt("Coins", 100);
    PlayerPrefs::SetInt("Level", 2);
    PlayerPrefs::SetInt("Coins", 300);
    PlayerPrefs::SetInt("car", 1);
    PlayerPrefs::DeleteKey("car");
    // Both Coins writes are listed, not just the last value; deleting `car` notifies nobody.
    EXPECT_EQ(writes, (Writes{{"Coins", 100}, {"Level", 2}, {"Coins", 300}, {"car", 1}}));

    PlayerPrefs::Open(file);  // as a restart would
    EXPECT_TRUE(PlayerPrefs::IsOpen());
    EXPECT_EQ(PlayerPrefs::GetInt("Coins", 100), 300);
    EXPECT_EQ(PlayerPrefs::GetInt("Level", 1), 2);
    EXPECT_FALSE(PlayerPrefs::HasKey("car"));
    PlayerPrefs::DeleteAll();
    // Opening the file again shows that DeleteAll reached the disk and did not just empty the
    // values in memory.
    PlayerPrefs::Open(file);
    EXPECT_FALSE(PlayerPrefs::HasKey("Coins"));
    EXPECT_THAT(reports.lines, ::testing::IsEmpty());
}

TEST_F(PlayerPrefsTest, InMemoryStoreStartsEmptyAndTouchesNoDisk) {
    PlayerPrefs::OpenInMemory();
    PlayerPrefs::SetInt("Level", 5);
    EXPECT_EQ(PlayerPrefs::GetInt("Level", 1), 5);
    EXPECT_FALSE(PlayerPrefs::Store().Persistent());
    EXPECT_TRUE(PlayerPrefs::Store().File().empty());
    EXPECT_EQ(writes, (Writes{{"Level", 5}}));

    // A second in-memory store replaces the first, so Level is gone instead of carried over.
    PlayerPrefs::OpenInMemory();
    EXPECT_FALSE(PlayerPrefs::HasKey("Level"));
    EXPECT_THAT(reports.lines, ::testing::IsEmpty());
}

TEST_F(PlayerPrefsTest, UseBeforeOpenReportsOnceAndKeepsValuesInMemory) {
    EXPECT_FALSE(PlayerPrefs::IsOpen());
    EXPECT_EQ(PlayerPrefs::GetInt("Level", 1), 1);
    PlayerPrefs::SetInt("Level", 3);
    EXPECT_EQ(PlayerPrefs::GetInt("Level", 1), 3);
    // Values are kept from the first use on, yet IsOpen stays false until an Open call.
    EXPECT_FALSE(PlayerPrefs::IsOpen());
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_THAT(reports.lines[0], ::testing::HasSubstr("before the store was opened"));
}

}  // namespace
}  // namespace tl
