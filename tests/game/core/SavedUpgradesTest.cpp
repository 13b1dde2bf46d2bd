// The upgrades saved per car: what a restart gives back, and damaged saves left out.
#include "game/core/SavedUpgrades.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/core/ScriptableCar.h"
#include "tests/game/core/CoreFixture.h"

namespace tl::test {
namespace {

using SavedUpgradesTest = test::CoreFixture;

// A car upgraded by steps the way the garage adds them, so its values are no round numbers.
CarAttributes Upgraded(CarAttributes c) {
  // Each += rounds its float result, so the sum can differ in its last bits from one addition of
  // 10/3; a save that rounded the values would show up here.
  for (int k = 0; k < 5; ++k) c.carCurSpeed += 2.0f / 3;
  for (int k = 0; k < 7; ++k) c.carCurHandling += 1.0f / 100;
  c.carCurAcc += 1.0f / 5;
  // The four counters get different values (2, 1, 5 and 0), so two keys swapped in Save or Load
  // would fail the checks.
  c.numberOfCustomizationsDone = 2;
  c.handlingUpGradeCount = 1;
  c.speedUpgradeCount = 5;
  c.accUpgradeCount = 0;
  return c;
}

TEST_F(SavedUpgradesTest, ARestartGivesBackEachCarsUpgradesToTheLastBitAndNothingElse) {
  std::vector<std::string> written;
  Preferences::SetWriteObserver([&](std::string_view key, int32_t) { written.emplace_back(key); });
  const CarAttributes car1 = Upgraded(ScriptableCar::Catalogue()->car.at(1));
  SavedUpgrades::Save(1, car1);
  // The observer holds a reference to the local written, so it must be taken off before the test
  // ends.
  Preferences::SetWriteObserver({});
  for (const char* key : {"Level", "Coins", "car", "unlockedCars", "prizeFillPercentage"})
    EXPECT_FALSE(Preferences::HasKey(key)) << key;
  // One write for each of the three current values and the four counters.
  EXPECT_EQ(written.size(), 7u);
  CarAttributes stepped = car1;
  stepped.accUpgradeCount += 1;
  stepped.carCurAcc += 1.0f / 5;
  written.clear();
  Preferences::SetWriteObserver([&](std::string_view key, int32_t) { written.emplace_back(key); });
  SavedUpgrades::Save(1, stepped);
  Preferences::SetWriteObserver({});
  // The vectors compare in order too: the counter is written before its value, and the five
  // unchanged keys are not written at all.
  EXPECT_EQ(written, (std::vector<std::string>{"car1AccSteps", "car1Acc"})) << "only what a step changed";
  // Puts the first state back, since the checks after the restart compare with car1 and not with
  // stepped.
  SavedUpgrades::Save(1, car1);

  Engine::Reset();  // a new game: the catalogue loads as authored again; the store stays
  // These are copies, taken before Load changes the catalogue in place; references would follow
  // the change and prove nothing.
  const CarAttributes authored0 = ScriptableCar::Catalogue()->car.at(0);
  const CarAttributes authored1 = ScriptableCar::Catalogue()->car.at(1);
  SavedUpgrades::Load(*ScriptableCar::Catalogue());
  const CarAttributes& c = ScriptableCar::Catalogue()->car.at(1);
  // Compares bit patterns, so even a difference in the last bit fails.
  EXPECT_EQ(std::bit_cast<uint32_t>(c.carCurSpeed), std::bit_cast<uint32_t>(car1.carCurSpeed));
  EXPECT_EQ(std::bit_cast<uint32_t>(c.carCurHandling), std::bit_cast<uint32_t>(car1.carCurHandling));
  EXPECT_EQ(std::bit_cast<uint32_t>(c.carCurAcc), std::bit_cast<uint32_t>(car1.carCurAcc));
  EXPECT_EQ(c.numberOfCustomizationsDone, 2);
  EXPECT_EQ(c.handlingUpGradeCount, 1);
  EXPECT_EQ(c.speedUpgradeCount, 5);
  EXPECT_EQ(c.accUpgradeCount, 0);
  EXPECT_EQ(c.carMaxSpeed, authored1.carMaxSpeed) << "ceilings stay as authored";
  EXPECT_EQ(c.remainingNosCount, authored1.remainingNosCount);
  EXPECT_EQ(c.carCurBrake, authored1.carCurBrake);
  const CarAttributes& c0 = ScriptableCar::Catalogue()->car.at(0);
  EXPECT_EQ(c0.carCurSpeed, authored0.carCurSpeed) << "a car never upgraded keeps its values";
  EXPECT_EQ(c0.numberOfCustomizationsDone, 0);
}

// A damaged save of a car is left out whole (the car drives as authored), with one line.
TEST_F(SavedUpgradesTest, ADamagedSaveIsLeftOutWithOneErrorLine) {
  struct DamageCase {
    const char* name;
    const char* key;
    int32_t value;
  };
  // The store holds 32-bit integers, so a float is damaged through its bit pattern, while counters
  // are given as plain numbers.
  const DamageCase cases[] = {
      {"speed not a number", "car1Speed", std::bit_cast<int32_t>(std::numeric_limits<float>::quiet_NaN())},
      {"handling below zero", "car1Handling", std::bit_cast<int32_t>(-1.0f)},
      {"a step counter below zero", "car1SpeedSteps", -3},
      {"a stage past any car's steps", "car1Stage", 1 << 30},
  };
  for (const DamageCase& d : cases) {
    SCOPED_TRACE(d.name);
    // gtest runs these two only once around the whole test, so each case repeats them. TearDown
    // comes first because SetUp has already run, which keeps the pairs balanced.
    TearDown();
    SetUp();
    const CarAttributes authored = ScriptableCar::Catalogue()->car.at(1);
    SavedUpgrades::Save(1, Upgraded(authored));
    // Only one key is damaged after a good save. In the handling case the saved speed is still
    // valid, yet the speed check below expects the authored one.
    Preferences::SetInt(d.key, d.value);
    Engine::Reset();
    // Cleared after the reset and just before Load, so the count below covers Load's own lines.
    Log::ClearRecent();
    SavedUpgrades::Load(*ScriptableCar::Catalogue());
    const CarAttributes& c = ScriptableCar::Catalogue()->car.at(1);
    EXPECT_EQ(c.carCurSpeed, authored.carCurSpeed);
    EXPECT_EQ(c.numberOfCustomizationsDone, 0);
    EXPECT_EQ(c.speedUpgradeCount, 0);
    size_t errors = 0;
    for (const auto& l : Log::Recent()) errors += l.level == LogLevel::Error;
    EXPECT_EQ(errors, 1u);
    EXPECT_TRUE(LoggedError(d.key)) << "the line names what is damaged";
    // No case stores 0, so the default returned for a lost key could not pass here.
    EXPECT_EQ(Preferences::GetInt(d.key, 0), d.value) << "the save itself is kept";
  }
}

}  // namespace
}  // namespace tl::test
