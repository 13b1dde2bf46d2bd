// The per-car upgrade keys of the preference store: writing them, and reading them back.
#include "game/core/SavedUpgrades.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "game/core/ScriptableCar.h"

namespace tl::SavedUpgrades {
namespace {

// A float's bits as a saved int and back (std::bit_cast is missing from the web build's library).
std::int32_t BitsOf(float f) {
  std::int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}
float FloatOf(std::int32_t i) {
  float f;
  std::memcpy(&f, &i, sizeof f);
  return f;
}

// More stages than any car has steps for; a saved stage above it is damage (and would
// ask the garage for billions of step boxes).
constexpr int kMostStages = 1000;

struct SavedCount {
  const char* key;
  int CarAttributes::*member;
  int most;
};
struct SavedValue {
  const char* key;
  float CarAttributes::*member;
};

constexpr SavedCount kCounts[] = {
    {"Stage", &CarAttributes::numberOfCustomizationsDone, kMostStages},
    {"HandlingSteps", &CarAttributes::handlingUpGradeCount, INT32_MAX},
    {"SpeedSteps", &CarAttributes::speedUpgradeCount, INT32_MAX},
    {"AccSteps", &CarAttributes::accUpgradeCount, INT32_MAX},
};
constexpr SavedValue kValues[] = {
    {"Handling", &CarAttributes::carCurHandling},
    {"Speed", &CarAttributes::carCurSpeed},
    {"Acc", &CarAttributes::carCurAcc},
};

std::string Key(int index, const char* what) { return "car" + std::to_string(index) + what; }

// Only what changed: a step changes one counter and one value, not all seven keys.
void Put(const std::string& key, std::int32_t value) {
  if (!Preferences::HasKey(key) || Preferences::GetInt(key) != value) Preferences::SetInt(key, value);
}

}  // namespace

void Save(int index, const CarAttributes& car) {
  for (const SavedCount& c : kCounts) Put(Key(index, c.key), car.*c.member);
  for (const SavedValue& v : kValues) Put(Key(index, v.key), BitsOf(car.*v.member));
}

void Load(ScriptableCar& cars) {
  for (size_t i = 0; i < cars.car.size(); ++i) {
    const int index = int(i);
    if (!Preferences::HasKey(Key(index, kCounts[0].key))) continue;  // never upgraded
    CarAttributes saved = cars.car[i];
    std::optional<std::string> damage;
    for (const SavedCount& c : kCounts) {
      const std::int32_t n = Preferences::GetInt(Key(index, c.key), saved.*c.member);
      if (n < 0 || n > c.most) damage = Key(index, c.key) + " = " + std::to_string(n);
      saved.*c.member = n;
    }
    for (const SavedValue& v : kValues) {
      const float x = FloatOf(Preferences::GetInt(Key(index, v.key), BitsOf(saved.*v.member)));
      if (!std::isfinite(x) || x < 0) damage = Key(index, v.key) + " = " + std::to_string(x);
      saved.*v.member = x;
    }
    if (damage) {
      Log::Error("Saved upgrades of car {} are damaged ({}); the car keeps its authored values", index,
                 *damage);
      continue;
    }
    cars.car[i] = saved;
  }
}

}  // namespace tl::SavedUpgrades
