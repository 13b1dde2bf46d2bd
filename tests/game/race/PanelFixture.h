#pragma once
// The level-complete panel of the gameplay scenes (its real template) in the small race
// scene, opened for a chosen place with chosen saved progress; records the haptic pulses
// and the saved-value writes with their game times, and can put the ad manager on a
// simulated network whose viewer watches for a chosen time.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "engine/scenes/Assets.h"
#include "engine/tween/Tween.h"
#include "game/monetisation/AdsManager.h"
#include "game/race/Completion.h"
#include "game/race/LevelPrizeManger.h"
#include "services/haptics/Haptics.h"
#include "tests/game/monetisation/AdsFixture.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {

struct PanelFixture : RaceFixture {
  struct Write {
    double t;  // seconds since the panel opened
    std::string key;
    int value;
  };
  GameObject* panel = nullptr;
  Completion* completion = nullptr;
  LevelPrizeManger* prize = nullptr;
  double opened = 0;           // game time the panel opened
  std::vector<double> pulses;  // medium-impact pulses, seconds since the panel opened
  std::vector<Write> writes;   // preference writes
  std::shared_ptr<ads::SimulatedAdNetwork> net;
  int observer_ = 0;

  void SetUp() override {
    RaceFixture::SetUp();
    observer_ = Haptics::AddObserver([this](HapticType t) {
      if (t == HapticType::MediumImpact) pulses.push_back(Since());
    });
    Preferences::SetWriteObserver([this](std::string_view key, int32_t value) {
      writes.push_back({Since(), std::string(key), value});
    });
  }
  void TearDown() override {
    Haptics::RemoveObserver(observer_);
    Preferences::SetWriteObserver({});
    net.reset();
    RaceFixture::TearDown();
  }

  double Since() const { return Time::timeAsDouble() - opened; }

  /// Puts the ad manager on a network whose rewarded ads pay after watchSeconds; every format loaded.
  void StartAds(double watchSeconds) {
    ads::SimulatedNetworkSettings s = test::FastNetwork();
    s.viewer.watchSeconds = watchSeconds;
    net = AdSdk::InstallSimulated(test::TestAdSettings(), s);
    GameObject::Create("AdsManager")->AddComponent<AdsManager>();
    Run(3);
  }

  /// Builds the race scene with its panel and opens the panel for a place.
  void Open(int place, std::optional<int> coins = {}, std::optional<int> prizeFill = {},
            int unlockedCars = 1) {
    if (coins) Preferences::SetInt(Prefs::Coins, *coins);
    if (prizeFill) Preferences::SetInt(Prefs::PrizeFillPercentage, *prizeFill);
    GameConstants::unlockedCars = unlockedCars;
    Race();
    panel = Instantiate(*Assets::LoadTemplate("templates/level_complete.json"), &Obj("UI").transform());
    panel->name = "Panel";  // the race scene has a bare LevelComplete of its own
    completion = panel->GetComponent<Completion>();
    prize = panel->transform().Find("PrizeBox")->gameObject().GetComponent<LevelPrizeManger>();
    level->ui_LevelComplete = panel;
    level->playerPos = place;
    writes.clear();
    opened = Time::timeAsDouble();
    level->ShowLevelUI();
  }

  /// Runs frames until seconds after the panel opened.
  void RunTo(double seconds) {
    while (Since() + 1e-6 < seconds) Frame();
  }
  /// Runs frames until pred holds (at most limit seconds more); returns whether it held.
  template <typename P>
  bool RunUntil(P pred, double limit = 10) {
    for (double end = Since() + limit; Since() < end; Frame())
      if (pred()) return true;
    return pred();
  }

  /// Stops the marker's sweep and puts it at local x (reference pixels).
  void MarkerAt(float x) {
    GameObject& marker = *completion->multiplyierNode;
    if (auto* sweep = marker.GetComponent<TweenAnimation>()) sweep->Kill();
    marker.transform().SetLocalPosition({x, 0, 0});
    Frame();
  }

  GameObject& Part(const std::string& path) const { return panel->transform().Find(path)->gameObject(); }
  std::string Label(const std::string& path) const { return Part(path).GetComponent<Text>()->text; }
  std::string Balance() const { return completion->multiplyCoinsText->text; }
  float Fill() const { return prize->prizeImage->fillAmount(); }
  static int Saved(std::string_view key, int def) { return Preferences::GetInt(key, def); }
  /// The values written to a key since the panel opened, in order.
  std::vector<int> WritesOf(std::string_view key) const {
    std::vector<int> out;
    for (const Write& w : writes)
      if (w.key == key) out.push_back(w.value);
    return out;
  }
};

}  // namespace tl::test
