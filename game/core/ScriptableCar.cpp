/*
 * Reads the car catalogue from JSON into checked records, and copies the numbers that change
 * during play out to JSON and back. Catalogue makes sure the loader is registered and asks Assets,
 * whose loader calls LoadFile, which runs LoadCar on the array elements in turn. The first bad
 * value throws LoadError, so a half-read catalogue is never handed out. The name tables drive both
 * reading and the unknown-key check, while Saved and Restore share one field list so that their
 * keys agree.
 */
#include "game/core/ScriptableCar.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "engine/scenes/Assets.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"

namespace tl {
namespace {

// Ties a JSON key to the member it fills, so that one loop can read and check all fields of a
// type.
struct FloatField {
  std::string_view name;
  float CarAttributes::*member;
};
struct IntField {
  std::string_view name;
  int CarAttributes::*member;
};

// A key listed here is required, allowed by Known and visible to Get. A float added to
// CarAttributes but not to this table would be refused in the file as an unknown field.
constexpr FloatField kFloats[] = {
    {"carMaxSpeed", &CarAttributes::carMaxSpeed}, {"carMaxHandling", &CarAttributes::carMaxHandling},
    {"carMaxAcc", &CarAttributes::carMaxAcc},     {"carMaxBrake", &CarAttributes::carMaxBrake},
    {"carCurSpeed", &CarAttributes::carCurSpeed}, {"carCurHandling", &CarAttributes::carCurHandling},
    {"carCurAcc", &CarAttributes::carCurAcc},     {"carCurBrake", &CarAttributes::carCurBrake},
};
constexpr IntField kInts[] = {
    {"remainingNosCount", &CarAttributes::remainingNosCount},
    {"numberOfCustomizationsDone", &CarAttributes::numberOfCustomizationsDone},
    {"handlingUpGradeCount", &CarAttributes::handlingUpGradeCount},
    {"speedUpgradeCount", &CarAttributes::speedUpgradeCount},
    {"accUpgradeCount", &CarAttributes::accUpgradeCount},
};
// Each current value and the maximum it may be upgraded to.
constexpr std::pair<std::string_view, std::string_view> kCeilings[] = {
    {"carCurSpeed", "carMaxSpeed"},
    {"carCurHandling", "carMaxHandling"},
    {"carCurAcc", "carMaxAcc"},
    {"carCurBrake", "carMaxBrake"},
};

bool Known(std::string_view key) {
  if (key == "carName") return true;
  for (auto& f : kFloats)
    if (f.name == key) return true;
  for (auto& f : kInts)
    if (f.name == key) return true;
  return false;
}

// Gives 0 for a name outside kFloats. A wrong maximum name in kCeilings would therefore fail every
// car, while a wrong current name would read 0 and pass.
float Get(const CarAttributes& c, std::string_view name) {
  for (auto& f : kFloats)
    if (f.name == name) return c.*f.member;
  return 0;
}

CarAttributes LoadCar(const json& j, size_t index, const std::string& file) {
  const std::string at = "/car/" + std::to_string(index);
  std::string who = "car " + std::to_string(index);
  // Always throws, and the code after each call counts on that, for instance when it uses an
  // iterator just compared with end(). An empty field blames the whole record ("/car/2"),
  // otherwise the path goes on to the field ("/car/2/carCurAcc").
  auto fail = [&](std::string_view field, std::string_view what) -> void {
    throw LoadError(
        file, field.empty() ? at : at + "/" + std::string(field),
        field.empty() ? fmt::format("{}: {}", who, what) : fmt::format("{}: {}: {}", who, field, what));
  };
  if (!j.is_object()) fail("", "expected an object of car values");
  CarAttributes c;
  if (auto it = j.find("carName"); it == j.end() || !it->is_string() || it->get<std::string>().empty()) {
    fail("carName", "expected a non-empty name");
  } else {
    c.carName = it->get<std::string>();
    // fail captures who by reference, so messages from here on carry the car's name as well as its
    // index.
    who += " \"" + c.carName + "\"";
  }
  // Runs before the tests for missing fields, so a misspelt key is reported under its own spelling
  // and not as the absence of the right one.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!Known(it.key())) fail(it.key(), "unknown field");
  for (auto& f : kFloats) {
    auto it = j.find(std::string(f.name));
    if (it == j.end()) fail(f.name, "missing");
    if (!it->is_number()) fail(f.name, "expected a number");
    // Speeds, handling and accelerations: a car past a million of any is no car (and a value past a
    // float's range would arrive as infinity).
    if (!(it->get<double>() >= 0 && it->get<double>() <= 1e6))
      fail(f.name, "expected a number from 0 to 1000000");
    c.*f.member = it->get<float>();
  }
  for (auto& f : kInts) {
    auto it = j.find(std::string(f.name));
    if (it == j.end()) fail(f.name, "missing");
    // Goes by how the number is written: 3 passes, 3.0 is refused.
    if (!it->is_number_integer()) fail(f.name, "expected a whole number");
    // Checked at 64 bits before narrowing: 4294967296 is refused here, where a plain int would
    // have wrapped it to 0.
    const long long v = it->get<long long>();
    if (v < 0 || v > 1'000'000) fail(f.name, "expected a count from 0 to 1000000");
    c.*f.member = int(v);
  }
  // Needs all floats read first. A maximum of 0 passed the range check above but is refused here;
  // a current value equal to its maximum is fine, so 40 of 40 loads and 41 of 40 does not.
  for (auto& [cur, max] : kCeilings) {
    if (!(Get(c, max) > 0)) fail(max, "expected a positive maximum");
    if (Get(c, cur) > Get(c, max)) fail(cur, fmt::format("above its maximum {} = {}", max, Get(c, max)));
  }
  return c;
}

}  // namespace

std::shared_ptr<ScriptableCar> ScriptableCar::LoadFile(const std::filesystem::path& file,
                                                       const std::string& name) {
  const json doc = SceneLoader::ReadJson(file, name);
  // contains must come before the lookup, because operator[] on a const document may not be given
  // a missing key.
  if (!doc.is_object() || !doc.contains("car") || !doc["car"].is_array())
    throw LoadError(name, "", "expected {\"car\": [car records...]}");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "car") throw LoadError(name, "/" + it.key(), "unknown key (expected only \"car\")");
  if (doc["car"].empty()) throw LoadError(name, "/car", "expected at least one car");
  auto cat = std::make_shared<ScriptableCar>();
  // The position in the file becomes the car index, so reordering the records changes which car an
  // index means.
  for (size_t i = 0; i < doc["car"].size(); ++i) cat->car.push_back(LoadCar(doc["car"][i], i, name));
  return cat;
}

std::shared_ptr<ScriptableCar> ScriptableCar::Catalogue() {
  RegisterLoader();
  return Assets::Load<ScriptableCar>(kContentPath);
}

namespace {
// Car is a template parameter so that the same list serves Saved, which reads const records, and
// Restore, which writes them. The names are the keys of the saved JSON: after a name is added or
// changed here, Restore throws on JSON saved before.
template <class Car, class F>
void ChangeableFields(Car& c, F&& f) {
  f("carCurSpeed", c.carCurSpeed);
  f("carCurHandling", c.carCurHandling);
  f("carCurAcc", c.carCurAcc);
  f("carCurBrake", c.carCurBrake);
  f("remainingNosCount", c.remainingNosCount);
  f("numberOfCustomizationsDone", c.numberOfCustomizationsDone);
  f("handlingUpGradeCount", c.handlingUpGradeCount);
  f("speedUpgradeCount", c.speedUpgradeCount);
  f("accUpgradeCount", c.accUpgradeCount);
}
}  // namespace

nlohmann::json ScriptableCar::Saved() const {
  nlohmann::json out = nlohmann::json::array();
  for (const CarAttributes& c : car) {
    nlohmann::json one = nlohmann::json::object();
    ChangeableFields(c, [&](const char* name, const auto& v) { one[name] = v; });
    out.push_back(std::move(one));
  }
  return out;
}

// Cars are matched by position, and the count is compared before anything is written, so a
// catalogue of another size leaves the records untouched.
void ScriptableCar::Restore(const nlohmann::json& saved) {
  if (!saved.is_array() || saved.size() != car.size())
    throw std::runtime_error(fmt::format("the saved cars are not this catalogue's {} cars", car.size()));
  for (size_t i = 0; i < car.size(); ++i)
    ChangeableFields(car[i], [&](const char* name, auto& v) {
      // v is a reference, so its type is stripped to plain float or int for get; at throws when
      // the saved record lacks the name.
      v = saved[i].at(name).get<std::remove_reference_t<decltype(v)>>();
    });
}

void ScriptableCar::RegisterLoader() {
  RegisterOnce([] {
    Assets::RegisterLoader<ScriptableCar>([](const std::filesystem::path& file) {
      std::error_code ec;
      // Error messages show the path relative to the content root. The error_code form keeps a
      // failed lookup from throwing, and the full path is used instead.
      const auto rel = std::filesystem::relative(file, Assets::Root(), ec);
      return LoadFile(file, ec || rel.empty() ? file.string() : rel.string());
    });
  });
}

}  // namespace tl
