/*
 * Tests the integer settings store against real files in a temporary folder. Most tests change one
 * store and then open a second on the same path, since only a new Open shows what reached the
 * disk. Error lines go into a Reports list, so a test checks both what was kept and what was said
 * about it. A store saves within SetInt, or, when deferred and written behind, at Flush through a
 * writer thread; then the writer must be finished before the file is read. Next to the file may
 * lie the previous save, numbered damaged copies and temporaries, and several tests compare the
 * folder's whole list of names.
 */
#include "engine/prefs/PrefStore.h"

#include "engine/json/JsonRead.h"

#include "tests/engine/prefs/TempFolder.h"
#include "tests/support/NotAFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include "tests/support/Json.h"

namespace tl::test {
namespace {

using test::ReadBytes;
using test::Reports;
using test::TempFolder;
using test::WriteBytes;
using ::testing::HasSubstr;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(PrefStore, OddKeysAndExtremeValuesSurviveAReopen) {
  // JSON text holds only valid UTF-8, so keys with other bytes need an escape, which is written
  // with a percent sign. That makes keys with a percent sign of their own delicate: byte 0x41 is
  // A, so "%41" and "A" must stay two entries. The key with a zero byte is built with its length,
  // 10, because a plain literal would end at "nul".
  const std::vector<std::pair<std::string, std::int32_t>> entries = {
      {"Coins", 100},
      {"", 1},
      {"with \"quotes\" and \\backslash\\", kMin},
      {"new\nline\ttab\r", kMax},
      {std::string("nul\0inside", 10), -1},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\x97", 2},  // accented, CJK, emoji
      {"\xFF\xFE not UTF-8 \xC3", 3},
      {"\xED\xA0\x80 surrogate, \xC0\xAF overlong", 4},
      {"%", 5},
      {"%41", 6},  // must not collapse into "A"
      {"A", 7},
      {"{\"a\":1}", 8},
      {std::string(5000, 'k'), 9},
  };
  TempFolder dir;
  const auto file = dir / "data/turbolanes/prefs.json";  // folders do not exist yet
  Reports reports;
  {
    // Open makes the missing folders; a save does not, as the failing-saves test shows.
    PrefStore store = PrefStore::Open(file, reports.Reporter());
    for (const auto& [key, value] : entries) store.SetInt(key, value);
  }
  PrefStore store = PrefStore::Open(file, reports.Reporter());
  EXPECT_THAT(reports.lines, ::testing::IsEmpty());
  for (const auto& [key, value] : entries) {
    // By default dump throws on a string that is not UTF-8; with replace, the trace can be built
    // for the odd keys too.
    SCOPED_TRACE(nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    EXPECT_TRUE(store.HasKey(key));
    // No entry holds 42, so a lost key cannot pass by returning the default.
    EXPECT_EQ(store.GetInt(key, 42), value);
  }
  // Keys are compared exactly; a trailing space makes another key.
  EXPECT_FALSE(store.HasKey("Coins "));

  // The file stays a readable JSON object of integers.
  const nlohmann::json doc = tl::test::ParseJson(ReadBytes(file));
  ASSERT_TRUE(doc.is_object());
  // Equal sizes prove that no two keys were written under the same name.
  EXPECT_EQ(doc.size(), entries.size());
  EXPECT_EQ(doc.at("Coins"), 100);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"data"});
  EXPECT_EQ(file.parent_path().filename(), "turbolanes");
}

TEST(PrefStore, DeletesReachTheFile) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
  {
    PrefStore store = PrefStore::Open(file);
    store.SetInt("Level", 4);
    store.SetInt("Coins", 250);
    store.SetInt("car", 2);
    store.DeleteKey("Coins");
    // Deleting a key that is not there must leave the others alone.
    store.DeleteKey("missing");
  }
  {
    PrefStore store = PrefStore::Open(file);
    EXPECT_FALSE(store.HasKey("Coins"));
    EXPECT_EQ(store.GetInt("Coins", 100), 100);
    EXPECT_EQ(store.GetInt("Level", 1), 4);
    EXPECT_EQ(store.GetInt("car", 0), 2);
    // The third store, opened below, checks that clearing everything is saved as well.
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("Level"));
  }
  PrefStore store = PrefStore::Open(file);
  EXPECT_FALSE(store.HasKey("Level"));
  EXPECT_FALSE(store.HasKey("car"));
  EXPECT_EQ(store.GetInt("Level", 1), 1);
}

// Each case puts damaged bytes in place of the file, opens it and expects one report naming the
// file, the problem and the copy set aside. Two key cases are refused for their escapes: "%z" is
// no hex byte, and "%43" is a plain C, which would give "Coins" a second spelling. For the deep
// nesting, the outer object is level 1 and /Coins level 2, so the path with six zeros names level
// 8, the last one allowed.
TEST(PrefStore, DamagedFileIsReportedOnceKeptAsideAndNeverOverwritten) {
  // badKey selects the outcome expected. With Coins at 2147483648, one above the 32-bit maximum,
  // only Coins is dropped and A still reads 5. With a truncated file nothing is kept, and A gives
  // the default, -1.
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;
    const char* badKey;  // the one bad entry, the others kept; nullptr when the whole file is unusable
  };
  // "A" sorts before "Coins", so a half-loaded store would show A = 5.
  const std::vector<Case> cases = {
      {"truncated", R"({"A": 5, "Coins": )", "not valid JSON", nullptr},
      {"empty file", "", "not valid JSON", nullptr},
      {"invalid UTF-8", "{\"A\": 5, \"\xFF\": 1}", "not valid JSON", nullptr},
      {"not an object", "[5, 1]", "does not hold a JSON object", nullptr},
      {"string value", R"({"A": 5, "Coins": "100"})", "not an integer", "\"Coins\""},
      {"fraction", R"({"A": 5, "Coins": 1.5})", "not an integer", "\"Coins\""},
      {"whole number as float", R"({"A": 5, "Coins": 100.0})", "not an integer", "\"Coins\""},
      {"bool", R"({"A": 5, "Coins": true})", "not an integer", "\"Coins\""},
      {"null", R"({"A": 5, "Coins": null})", "not an integer", "\"Coins\""},
      {"nested", R"({"A": 5, "Coins": {"v": 1}})", "not an integer", "\"Coins\""},
      {"above 32 bits", R"({"A": 5, "Coins": 2147483648})", "out-of-range", "\"Coins\""},
      {"below 32 bits", R"({"A": 5, "Coins": -2147483649})", "out-of-range", "\"Coins\""},
      {"bad key escape", R"({"A": 5, "Co%zins": 1})", "badly escaped key", "\"Co%zins\""},
      {"key escaped needlessly", R"({"A": 5, "%43oins": 1})", "badly escaped key", "\"%43oins\""},
      {"too large for a double", R"({"A": 5, "Coins": 1e400})", "not readable JSON", nullptr},
      {"deeply nested", R"({"A": 5, "Coins": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nested deeper than 8 levels at /Coins/0/0/0/0/0/0", nullptr},
  };
  TempFolder dir;
  const auto file = dir / "prefs.json";
  std::set<std::string> expectedNames;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // All cases share one folder, so the copies add up: the first case gets damaged-1, the second
    // damaged-2, and a number in use must not be taken again.
    const std::string aside = fmt::format("prefs.json.damaged-{}", i + 1);
    // The saves of the round before may have left this copy. With it in place, an unusable file
    // would be restored instead of starting empty.
    std::filesystem::remove(dir / "prefs.json.previous");  // nothing to go back to
    WriteBytes(file, c.bytes);

    Reports reports;
    PrefStore store = PrefStore::Open(file, reports.Reporter());
    // An ASSERT, because the checks below index the first line.
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_THAT(reports.lines[0], HasSubstr(file.string()));
    EXPECT_THAT(reports.lines[0], HasSubstr(c.problem));
    EXPECT_THAT(reports.lines[0], HasSubstr(aside));
    EXPECT_EQ(reports.lines[0].find('\n'), std::string::npos);
    // The copy set aside holds the damaged bytes exactly, so nothing is lost by mending the file.
    EXPECT_EQ(ReadBytes(dir / aside), c.bytes);
    EXPECT_EQ(store.GetInt("Coins", 100), 100);
    if (c.badKey) {
      // One bad entry costs that entry only: the rest of the player's progress stays.
      EXPECT_THAT(reports.lines[0], HasSubstr(c.badKey));
      EXPECT_EQ(store.GetInt("A", -1), 5);
      EXPECT_EQ(PrefStore::Open(file, reports.Reporter()).GetInt("A", -1), 5) << "the file is mended";
    } else {
      EXPECT_EQ(store.GetInt("A", -1), -1);
    }

    // The store works on after the damage and writes a fresh file.
    store.SetInt("Coins", 7);
    EXPECT_EQ(PrefStore::Open(file, reports.Reporter()).GetInt("Coins", 0), 7);
    // The reopenings above used the same reporter, so a count still at 1 shows that they found a
    // good file.
    EXPECT_EQ(reports.lines.size(), 1u);
    expectedNames.insert(aside);
  }
  // Checked again after the last case, since a later round could have overwritten an earlier copy.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ReadBytes(dir / fmt::format("prefs.json.damaged-{}", i + 1)), cases[i].bytes) << cases[i].name;
  }
  expectedNames.insert("prefs.json");
  // The last case is unusable as a whole, so its file was moved aside and the single save after it
  // found nothing to keep. That is why prefs.json.previous is not among the names.
  EXPECT_EQ(dir.Names(), expectedNames);

  // A file that cannot be read at all goes the same way.
  std::filesystem::remove(dir / "prefs.json.previous");
  std::filesystem::remove(file);
  // A directory at the file's path cannot be read as a file, whatever rights the user has.
  std::filesystem::create_directory(file);
  Reports reports;
  PrefStore store = PrefStore::Open(file, reports.Reporter());
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_THAT(reports.lines[0], HasSubstr("cannot be read"));
  // The numbering goes on after the 16 cases, so the directory itself is moved to damaged-17.
  EXPECT_TRUE(std::filesystem::is_directory(dir / fmt::format("prefs.json.damaged-{}", cases.size() + 1)));
  EXPECT_FALSE(store.HasKey("Coins"));
}

// Two bad entries out of three share one report and one copy set aside, while the good entry
// between them is kept.
TEST(PrefStore, BadEntriesAreNamedOnOneLineAndProgressIsKept) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
  const std::string bytes = R"({"Car": true, "Coins": 5, "Level": "seven"})";
  WriteBytes(file, bytes);
  Reports reports;
  PrefStore store = PrefStore::Open(file, reports.Reporter());
  EXPECT_EQ(store.GetInt("Coins", 100), 5);
  EXPECT_FALSE(store.HasKey("Level"));
  EXPECT_FALSE(store.HasKey("Car"));
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_THAT(reports.lines[0], HasSubstr("\"Level\""));
  EXPECT_THAT(reports.lines[0], HasSubstr("\"Car\""));
  EXPECT_EQ(ReadBytes(dir / "prefs.json.damaged-1"), bytes);
}

TEST(PrefStore, StaleTemporaryFromAKilledWriteIsRemoved) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
  WriteBytes(file, R"({"Level": 3})");
  // Half of a newer save: its Level 4 must not win over the whole file's 3. Open deletes this
  // leftover but leaves the damaged copy, which has a different suffix, where it is.
  WriteBytes(dir / "prefs.json.tmp-a1B2c3", R"({"Level": 4, "Co)");
  WriteBytes(dir / "prefs.json.damaged-1", "kept for inspection");
  Reports reports;
  PrefStore store = PrefStore::Open(file, reports.Reporter());
  EXPECT_THAT(reports.lines, ::testing::IsEmpty());
  EXPECT_EQ(store.GetInt("Level", 1), 3);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"prefs.json", "prefs.json.damaged-1"}));
}

TEST(PrefStore, FailingSavesAreReportedOnceUntilOneSucceeds) {
  TempFolder dir;
  const auto file = dir / "data/prefs.json";
  Reports reports;
  PrefStore store = PrefStore::Open(file, reports.Reporter());
  std::filesystem::remove_all(dir / "data");  // the data folder vanishes under the running game
  // Both saves fail because the folder is not made again, but only the first is reported. The
  // values stay in memory, so GetInt still returns 200.
  store.SetInt("Coins", 150);
  store.SetInt("Coins", 200);
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_THAT(reports.lines[0], HasSubstr(file.parent_path().string()));
  EXPECT_EQ(store.GetInt("Coins", 100), 200);

  std::filesystem::create_directory(dir / "data");
  store.SetInt("Level", 2);  // the next save carries every value, including the ones that failed
  EXPECT_EQ(PrefStore::Open(file).GetInt("Coins", 100), 200);
  std::filesystem::remove_all(dir / "data");
  store.SetInt("Level", 3);
  // The save that succeeded in between ended the silence, so this new failure adds a second line.
  EXPECT_EQ(reports.lines.size(), 2u);
  std::filesystem::create_directory(dir / "data");
  store.SetInt("Level", 3);  // the value it holds, but not on disk yet: written
  EXPECT_EQ(PrefStore::Open(file).GetInt("Level", 1), 3);
}

// Write-behind (the windowed game's): saves go to a writer thread; the file ends with the newest
// content, failed writes are reported once, on the store's own thread, and turning it off or
// dropping the store waits for the writer.
TEST(PrefStore, WriteBehindEndsWithTheNewestContentAndReportsFailuresOnItsThread) {
  TempFolder dir;
  const auto file = dir / "data/prefs.json";
  Reports reports;
  const std::thread::id main = std::this_thread::get_id();
  bool elsewhere = false;
  // The |= keeps the flag set: one line from the wrong thread is enough, and a later one from the
  // right thread does not clear it.
  auto reporter = [&](std::string_view line) {
    elsewhere |= std::this_thread::get_id() != main;
    reports.lines.emplace_back(line);
  };
  {
    PrefStore store = PrefStore::Open(file, reporter);
    store.DeferWrites(true);
    store.WriteBehind(true);
    // The loop may run ahead of the writer. What counts is that the file ends at 50, not that each
    // value was on disk for a while.
    for (int coins = 1; coins <= 50; ++coins) {
      store.SetInt("Coins", coins);
      store.Flush();
    }
    // Waits for the writer; until then a second store could read an older value.
    store.WriteBehind(false);
    EXPECT_EQ(PrefStore::Open(file).GetInt("Coins", 0), 50);

    store.WriteBehind(true);
    std::filesystem::remove_all(dir / "data");  // the data folder vanishes under the running game
    store.SetInt("Coins", 60);
    store.Flush();
    store.SetInt("Coins", 61);
    store.Flush();
    store.WriteBehind(false);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_THAT(reports.lines[0], HasSubstr(file.parent_path().string()));

    std::filesystem::create_directory(dir / "data");
    store.WriteBehind(true);
    store.SetInt("Level", 2);
    // Level 2 has not been flushed when the store is moved, and Level 3 never is: the moved store
    // has to write it when it goes out of scope.
    PrefStore moved = std::move(store);  // the writer goes with the store
    moved.SetInt("Level", 3);
  }
  EXPECT_EQ(reports.lines.size(), 1u);
  EXPECT_FALSE(elsewhere) << "a report left the store's thread";
  PrefStore reopened = PrefStore::Open(file);
  // Coins 61 failed to save earlier. It reaches the disk with the later save of Level, because a
  // save writes the whole content.
  EXPECT_EQ(reopened.GetInt("Coins", 0), 61);
  EXPECT_EQ(reopened.GetInt("Level", 1), 3);
}

TEST(PrefStore, SettingTheValueItHoldsRewritesNothing) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
  // The inode number shows whether a save took place. After a needless rewrite the content would
  // look the same, but the file would be a new one.
  auto inode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_ino;
  };
  PrefStore store = PrefStore::Open(file);
  store.SetInt("Coins", 100);
  const auto first = inode();
  store.SetInt("Coins", 100);
  EXPECT_EQ(inode(), first);  // an atomic replace would have made a new file
  store.SetInt("Coins", 150);
  EXPECT_NE(inode(), first);
  EXPECT_EQ(PrefStore::Open(file).GetInt("Coins", 0), 150);
}

// A whole file damaged (by hand, by another program) or gone: the store goes back to the copy
// kept at the save before, says so, keeps the damaged file aside and writes the file again.
// Both ways of saving keep that copy: at once, and through the windowed game's writer thread.
class PreviousCopy : public ::testing::TestWithParam<bool> {
 protected:
  // Saves Level 5, then Level 6, as the game does (through the writer when the parameter is on).
  void PlayTwoLevels(const std::filesystem::path& file) {
    PrefStore store = PrefStore::Open(file);
    const bool writeBehind = GetParam();
    store.DeferWrites(writeBehind);
    for (int level : {5, 6}) {
      // Switched on again for each level, since the end of the loop switches it off. Level 5 must
      // really have been in the file before Level 6 replaces it, or there would be no such copy to
      // go back to.
      store.WriteBehind(writeBehind);
      // In the second round Coins already holds 300, so when saving at once this writes nothing
      // and Level 6 is the only save. Either way the file ends with Level 6 and the copy holds
      // Coins 300 with Level 5.
      store.SetInt("Coins", 300);
      store.SetInt("Level", level);
      store.Flush();
      store.WriteBehind(false);  // each save reaches the disk on its own
    }
  }
};

TEST_P(PreviousCopy, DamagedOrMissingFileGoesBackToTheCopyKeptAtTheLastSave) {
  struct Damage {
    const char* name;
    const char* says;
    std::function<void(const std::filesystem::path&)> make;
  };
  // The text is captured by value because the returned function outlives this call.
  auto bytes = [](std::string text) {
    return [text](const std::filesystem::path& f) { WriteBytes(f, text); };
  };
  std::vector<Damage> damages = {
      {"truncated", "not valid JSON", bytes(R"({"Coins": 300, "Lev)")},
      {"written by hand", "not valid JSON", bytes("Level = 40\nCoins = 99999\n")},
      {"emptied", "not valid JSON", bytes("")},
      {"not an object", "does not hold a JSON object", bytes("[6, 300]")},
      {"missing", "is missing", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
  };
  for (const NotAFile& n : NotFiles())
    damages.push_back({n.name, n.says, [&n](const std::filesystem::path& f) {
                         // Frees the path, so that make builds its object there instead of on top
                         // of the saved file.
                         std::filesystem::remove(f);
                         n.make(f, kMaxJsonBytes);
                       }});
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A new folder for each damage, so the copy set aside is damaged-1 each time.
    TempFolder dir;
    const auto file = dir / "prefs.json";
    PlayTwoLevels(file);
    d.make(file);

    Reports reports;
    {
      PrefStore store = PrefStore::Open(file, reports.Reporter());
      // Level 5, not 6: going back costs the last save and no more. The defaults, 1 and 100, would
      // show an empty start instead.
      EXPECT_EQ(store.GetInt("Level", 1), 5);
      EXPECT_EQ(store.GetInt("Coins", 100), 300);
    }
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_THAT(reports.lines[0], HasSubstr(file.string()));
    EXPECT_THAT(reports.lines[0], HasSubstr(d.says));
    EXPECT_THAT(reports.lines[0], HasSubstr("went back to the copy kept at the last save"));
    const bool missing = std::string(d.name) == "missing";
    // A missing file leaves nothing to set aside. For the others, exists follows links and is
    // false when the target is gone, so is_symlink is asked as well.
    EXPECT_EQ(std::filesystem::exists(dir / "prefs.json.damaged-1") ||
                  std::filesystem::is_symlink(dir / "prefs.json.damaged-1"),
              !missing);
    // The file is whole again: the next start reads it without a word.
    EXPECT_EQ(PrefStore::Open(file, reports.Reporter()).GetInt("Level", 1), 5);
    EXPECT_EQ(reports.lines.size(), 1u);
  }
}

TEST_P(PreviousCopy, DamagedCopyToo) {
  TempFolder dir;
  const auto file = dir / "prefs.json";
  PlayTwoLevels(file);
  WriteBytes(file, R"({"Level": )");
  // With the copy broken too there is nothing to go back to. Both files are set aside under their
  // own names, each numbered from 1, and one line reports both.
  WriteBytes(dir / "prefs.json.previous", R"({"Level": 5, )");
  Reports reports;
  PrefStore store = PrefStore::Open(file, reports.Reporter());
  EXPECT_FALSE(store.HasKey("Level"));
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_THAT(reports.lines[0], HasSubstr("prefs.json.damaged-1"));
  EXPECT_THAT(reports.lines[0], HasSubstr("prefs.json.previous.damaged-1"));
  EXPECT_THAT(reports.lines[0], HasSubstr("started empty"));
  EXPECT_EQ(ReadBytes(dir / "prefs.json.damaged-1"), R"({"Level": )");
  EXPECT_EQ(ReadBytes(dir / "prefs.json.previous.damaged-1"), R"({"Level": 5, )");
}

// Bool gives false and true, so each test of the suite runs once saving at once and once through
// the writer. The function puts that choice into the test's name in place of a number.
INSTANTIATE_TEST_SUITE_P(PrefStore, PreviousCopy, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WriteBehind") : std::string("AtOnce");
                         });

}  // namespace
}  // namespace tl::test
