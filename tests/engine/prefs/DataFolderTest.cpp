/*
 * Checks who may use a data folder. Claim hands back an object even when it is refused, and
 * usable() and reason() tell the outcome. A successful claim lasts as long as its object, so the
 * second test frees the folder by leaving a scope.
 */
#include "engine/prefs/DataFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TempFolder.h"

namespace tl::test {
namespace {

using ::testing::HasSubstr;

TEST(DataFolder, FolderThatCannotBeUsedSaysWhy) {
  TempFolder dir;
  // One plain file blocks both cases: as the folder itself and as its parent.
  WriteBytes(dir / "file", "x");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    const char* reason;
  };
  const Case cases[] = {
      {"a file", dir / "file", "Not a directory"},
      {"parent is a file", dir / "file" / "turbolanes", "cannot create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFolder folder = DataFolder::Claim(c.folder);
    EXPECT_FALSE(folder.usable());
    EXPECT_THAT(folder.reason(), HasSubstr(c.reason));
    EXPECT_THAT(folder.reason(), HasSubstr(c.folder.string()));
  }
  // A refused claim must leave what stood in its way untouched.
  EXPECT_EQ(ReadBytes(dir / "file"), "x");
}

TEST(DataFolder, SecondClaimWaitsForTheFirstToGo) {
  TempFolder dir;
  const auto path = dir / "data";
  {
    const DataFolder first = DataFolder::Claim(path);
    ASSERT_TRUE(first.usable()) << first.reason();
    const DataFolder second = DataFolder::Claim(path);
    EXPECT_FALSE(second.usable());
    EXPECT_THAT(second.reason(), HasSubstr("in use by another instance"));
    DataFolder moved = DataFolder::Claim(dir / "other");
    moved = DataFolder::Claim(path);  // moving in a refused claim keeps the first's lock
    EXPECT_FALSE(moved.usable());
  }
  // The holder went with the scope above, so the same path can be claimed again.
  const DataFolder again = DataFolder::Claim(path);
  EXPECT_TRUE(again.usable()) << again.reason();
  EXPECT_TRUE(again.reason().empty());
}

}  // namespace
}  // namespace tl::test
