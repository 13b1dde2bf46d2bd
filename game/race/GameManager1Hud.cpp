// The race HUD half of the level manager: read-outs, ranking, place labels, coins, NOS.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/objects/Registry.h"
#include "engine/platform/Platform.h"
#include "engine/prefs/Preferences.h"
#include "engine/time/Time.h"
#include "engine/ui/UI.h"
#include "game/core/AnalyticsEvents.h"
#include "game/core/GameConstants.h"
#include "game/core/Saturated.h"
#include "game/core/ScriptableCar.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/splineMove.h"

namespace tl {

namespace {
std::string Place(int p) { return std::to_string(p) + GameManager1::GetPosString(p); }

// Place labels made once: the HUD asks for every car's every frame.
const std::string& PlaceLabel(int p) {
  static std::vector<std::string> labels;
  if (p < 0 || p >= 1024) {
    static std::string other;
    other = Place(p);
    return other;
  }
  while (int(labels.size()) <= p) labels.push_back(Place(int(labels.size())));
  return labels[size_t(p)];
}

int IndexOf(const std::vector<Ref<splineMove>>& movers, const splineMove* m) {
  for (size_t i = 0; i < movers.size(); ++i)
    if (movers[i].get() == m) return int(i);
  return -1;
}

void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}
}  // namespace

std::string GameManager1::GetPosString(int x) {
  switch (x) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

std::string GameManager1::ScoreShow(int p_coins) {
  static constexpr const char* suffix[] = {"", "k", "M", "B", "T"};
  float n = float(p_coins);
  size_t i = 0;
  if (p_coins >= 999) {
    // One decimal kept by truncation at each step; 999 already counts as 0.9k.
    do {
      n = std::floor(n / 100) / 10;
      ++i;
    } while (i < 5 && n >= 999);
  }
  const std::string number = n != std::floor(n) ? fmt::format("{:.1f}", n) : fmt::format("{:.0f}", n);
  return number + suffix[std::min<size_t>(i, 4)];
}

std::string GameManager1::SpeedText(float carSpeed) {
  if (!(carSpeed >= 0)) return "0";
  return std::to_string(static_cast<long long>(carSpeed * 3));
}

void RankByDistance(std::vector<Ref<splineMove>>& movers) {
  auto key = [](const Ref<splineMove>& m) {
    const splineMove* s = m.get();
    return s ? s->distTravelled + s->carDistance : -std::numeric_limits<float>::infinity();
  };
  // Insertion sort in place: stable (ties keep their order), no buffer, and next to
  // nothing to do for a field that was already in order last frame.
  for (size_t i = 1; i < movers.size(); ++i) {
    const float k = key(movers[i]);
    size_t j = i;
    while (j > 0 && key(movers[j - 1]) < k) --j;
    if (j == i) continue;
    Ref<splineMove> m = std::move(movers[i]);
    std::move_backward(movers.begin() + std::ptrdiff_t(j), movers.begin() + std::ptrdiff_t(i),
                       movers.begin() + std::ptrdiff_t(i + 1));
    movers[j] = std::move(m);
  }
}

void GameManager1::Update() {
  // Frames per second of real time: a paused game (time scale 0) still draws frames.
  deltaTime += (Time::unscaledDeltaTime() - deltaTime) * 0.1f;
  // A paused first frame leaves nothing to divide by; show 0 rather than infinity.
  fps = deltaTime > 0 ? 1.0f / deltaTime : 0;
  if (Text* meter = fpsMeter.get()) {
    const long shown = std::lround(fps);
    if (shown_.fpsText.empty() || shown != shown_.fps)
      shown_.fpsText = fmt::format("{} fps", shown_.fps = shown);
    meter->text = shown_.fpsText;
  }
}

void GameManager1::SyncRoster() {
  // Until the first ranking, Followers and CarsAI are the roster's lists as it fills them.
  if (!CarsController) return;
  if (!ownOrder_) Followers = CarsController->FollowersList;
  CarsAI = CarsController->AICars;
}

void GameManager1::RankCars() {
  RankByDistance(Followers);
  ownOrder_ = true;
  const splineMove* player = CarsController ? CarsController->playerFollower.get() : nullptr;
  playerPos = 1 + IndexOf(Followers, player);
  if (playerPosition) playerPosition->text = PlaceLabel(playerPos);
}

void GameManager1::LabelOpponents() {
  // Each handle resolved once a frame, not once per car and place.
  ranked_.clear();
  for (const Ref<splineMove>& m : Followers) ranked_.push_back(m.get());
  for (size_t i = 0; i + 1 < Followers.size(); ++i) {
    RaceOpponent& car = *CarsAI.at(i);
    const splineMove* mover = car.follower.get();
    const auto at = std::find(ranked_.begin(), ranked_.end(), mover);
    const std::string& label = PlaceLabel(at == ranked_.end() ? 0 : 1 + int(at - ranked_.begin()));
    if (!car.ShowsPlace(label)) car.UpdateCarPos(label);  // no copy of a place already shown
  }
}

void GameManager1::LateUpdate() {
  try {
    if (Text* text = playerSpeedText.get()) {
      const float speed = GameConstants::carSpeed;
      // NaN never matches: its text is made each frame.
      if (shown_.speedText.empty() || speed != shown_.speed)
        shown_.speedText = SpeedText(shown_.speed = speed);
      text->text = shown_.speedText;
    }
    SyncRoster();
    if (GameConstants::gameStarted && !Followers.empty()) RankCars();
    LabelOpponents();
  } catch (const std::exception& e) {
    Fail(e, "race places");
  }
}

void GameManager1::Fail(const std::exception& e, const char* where) {
  lastError_.Error("GameManager1 ({}): {}", where, e.what());
}

void GameManager1::UpdateCoins(int x, bool isLevelComplete) {
  if (!Preferences::HasKey(Prefs::Coins)) Preferences::SetInt(Prefs::Coins, Prefs::CoinsDefault);
  const int total = SaturatedSum(Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault), x);
  if (coinsMainText) coinsMainText->text = ScoreShow(total);
  Preferences::SetInt(Prefs::Coins, total);
  if (isLevelComplete)
    AnalyticsEvents::Progression(analytics::ProgressionStatus::Complete, "Score" + std::to_string(x));
}

void GameManager1::UpdateNos() {
  const int r = carSettings
                    ? carSettings->car.at(GameConstants::selectedCarIndex).remainingNosCount
                    : ScriptableCar::Catalogue()->car.at(GameConstants::selectedCarIndex).remainingNosCount;
  if (nosCountText) {
    nosCountText->text = std::to_string(r);
    nosCountText->gameObject().SetActive(r > 0);
  }
  Show(nosAdsIcon, r <= 0);
  const bool online = Application::reachability() != Reachability::Offline;
  Show(nosButton, r > 0 || (online && GameConstants::canShowAds));
}

void GameManager1::UpdateSpeedBar(float speed) {
  if (SpeedBarImage) SpeedBarImage->SetFillAmount(speed);
}

void GameManager1::UpdateLevelBar(float sliderVal) {
  if (slider) slider->SetValue(sliderVal);
}

void GameManager1::NOS() {
  if (GameConstants::gameFinished) return;
  // The player car's own NOS, by its registered name, on the car body.
  GameObject& body = Player->transform().GetChild(0).gameObject();
  Component* car = body.GetComponent("PlayerMove");
  const OpInfo* op = car ? car->typeInfo().FindOp("NOS") : nullptr;
  if (!op) {
    Log::Error("GameManager1.NOS: the player's car body \"{}\" has no PlayerMove with NOS", body.path());
    return;
  }
  op->call(*car, {});
}

void GameManager1::ShowLevelUI() {
  if (GameConstants::gameFailed) return;
  Show(ui_GameUI, false);
  Show(ui_LevelComplete, true);
  if (posText) posText->text = std::to_string(playerPos);
  if (posLableText) posLableText->text = GetPosString(playerPos);
}

}  // namespace tl
