/*
 * Checks the car catalogue from three sides: the values of the authored cars, the sharing of one
 * catalogue object across scene loads, and the errors a malformed file raises. The first two work
 * on the shared catalogue, while the last writes small files of its own and hands them straight to
 * LoadFile. The fixture resets the engine around each test, so changes made in place to the shared
 * catalogue do not reach the next one.
 */
#include "game/core/ScriptableCar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneManager.h"
#include "tests/game/core/CoreFixture.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

using CarCatalogueTest = test::CoreFixture;

TEST_F(CarCatalogueTest, AuthoredCarsFeelDifferentAndLeaveRoomForUpgrades) {
  const auto cars = ScriptableCar::Catalogue();
  ASSERT_GE(cars->car.size(), 6u);
  std::set<std::string> names;
  // Two cars may share a speed, say, as long as one of the other three values differs.
  std::set<std::tuple<float, float, float, float>> feels;
  for (const CarAttributes& c : cars->car) {
    SCOPED_TRACE(c.carName);
    names.insert(c.carName);
    feels.insert({c.carCurSpeed, c.carCurHandling, c.carCurAcc, c.carCurBrake});
    EXPECT_LT(c.carCurSpeed, c.carMaxSpeed);
    EXPECT_LT(c.carCurHandling, c.carMaxHandling);
    EXPECT_LT(c.carCurAcc, c.carMaxAcc);
    // Brakes may start at their maximum, unlike the three values above, which must leave room.
    EXPECT_LE(c.carCurBrake, c.carMaxBrake);
    EXPECT_GT(c.remainingNosCount, 0);
    EXPECT_EQ(c.numberOfCustomizationsDone + c.handlingUpGradeCount + c.speedUpgradeCount + c.accUpgradeCount,
              0);
  }
  // A set drops duplicates, so the sizes match only if no two cars share a name.
  EXPECT_EQ(names.size(), cars->car.size());
  EXPECT_EQ(feels.size(), cars->car.size());
}

TEST_F(CarCatalogueTest, OneSharedCatalogueChangedInPlaceAcrossScenes) {
  auto before = ScriptableCar::Catalogue();
  before->car.at(0).remainingNosCount = 0;
  before->car.at(0).carCurSpeed += 2.0f / 3;
  ASSERT_TRUE(SceneManager::LoadSceneNow("Garage"));
  ASSERT_TRUE(SceneManager::LoadSceneNow("TestTrack"));
  auto after = Assets::Load<ScriptableCar>("cars.json");
  // Compares addresses, as equal values could also come from a second copy.
  EXPECT_EQ(after.get(), before.get());
  EXPECT_EQ(after->car.at(0).remainingNosCount, 0);
}

struct BadCatalogue {
  const char* name;
  const char* change;  // JSON merge-patch applied to car 1
  // Fill all three: a part left out would be a null pointer, which the string search below cannot
  // take.
  const char* mustMention[3];
};

TEST_F(CarCatalogueTest, MalformedCatalogueNamesTheCarAndField) {
  const nlohmann::json good = tl::test::ParseJson(R"({"car": [
    {"carName": "A", "carMaxSpeed": 30, "carMaxHandling": 2, "carMaxAcc": 10, "carMaxBrake": 10,
     "carCurSpeed": 20, "carCurHandling": 1, "carCurAcc": 5, "carCurBrake": 5, "remainingNosCount": 2,
     "numberOfCustomizationsDone": 0, "handlingUpGradeCount": 0, "speedUpgradeCount": 0, "accUpgradeCount": 0}]})");
  // In a merge patch null removes the field, which makes the missing case. 1e39 is beyond a
  // float's range of about 3.4e38. The zero maximum also sets the current value to 0, so that it
  // does not exceed its maximum as well.
  const BadCatalogue cases[] = {
      {"missing field", R"({"carCurAcc": null})", {"car 1 \"B\"", "carCurAcc", "missing"}},
      {"wrong type", R"({"carMaxSpeed": "fast"})", {"car 1 \"B\"", "carMaxSpeed", "number"}},
      {"fractional count", R"({"remainingNosCount": 1.5})", {"car 1 \"B\"", "remainingNosCount", "whole"}},
      {"negative count", R"({"speedUpgradeCount": -1})", {"car 1 \"B\"", "speedUpgradeCount", "0"}},
      {"above maximum", R"({"carCurHandling": 3})", {"car 1 \"B\"", "carCurHandling", "carMaxHandling"}},
      {"zero maximum", R"({"carMaxAcc": 0, "carCurAcc": 0})", {"car 1 \"B\"", "carMaxAcc", "positive"}},
      {"infinite maximum", R"({"carMaxSpeed": 1e39})", {"car 1 \"B\"", "carMaxSpeed", "0 to 1000000"}},
      {"negative value", R"({"carCurBrake": -1})", {"car 1 \"B\"", "carCurBrake", "0 to 1000000"}},
      {"unknown field", R"({"carColour": "red"})", {"car 1 \"B\"", "carColour", "unknown"}},
      {"no name", R"({"carName": ""})", {"car 1", "carName", "name"}},
  };
  // The process id keeps test processes running side by side from sharing a file.
  const auto file =
      std::filesystem::temp_directory_path() / ("tl-cars-" + std::to_string(::getpid()) + ".json");
  for (const BadCatalogue& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json doc = good;
    nlohmann::json second = good["car"][0];
    // Named before the patch, so the case with an empty name can still override it.
    second["carName"] = "B";
    second.merge_patch(tl::test::ParseJson(c.change));
    doc["car"].push_back(second);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // LoadFile opens it.
    std::ofstream(file) << doc.dump();
    try {
      ScriptableCar::LoadFile(file, "cars.json");
      ADD_FAILURE() << "loaded";
    } catch (const LoadError& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.file, "cars.json");
      // rfind from position 0 tests for a prefix: the path may go on to the field, but must start
      // at the second car.
      EXPECT_EQ(e.jsonPath.rfind("/car/1", 0), 0u) << e.jsonPath;
      for (const char* part : c.mustMention) EXPECT_NE(what.find(part), std::string::npos) << what;
    }
  }
  // The unpatched car loads, so the failures above come from the patches.
  std::ofstream(file) << good.dump();
  EXPECT_EQ(ScriptableCar::LoadFile(file, "cars.json")->car.size(), 1u);
  // Text cut off inside the array must also come out as a LoadError.
  std::ofstream(file) << R"({"car": [)";
  EXPECT_THROW(ScriptableCar::LoadFile(file, "cars.json"), LoadError);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tl::test
