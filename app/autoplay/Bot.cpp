#include "app/autoplay/Bot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "engine/objects/GameObject.h"
#include "engine/objects/Transform.h"
#include "engine/physics/Physics.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/monetisation/AdSdk.h"
#include "game/race/GameManager1.h"
#include "game/vehicles/PathManager.h"

namespace tl {
namespace {

constexpr float kLookAhead = 35;      // ray length ahead of the car, path units
constexpr float kCarHalfWidth = 0.9;  // rays either side of a lane's centre
constexpr float kEdgeMargin = 0.7;    // lanes stay this far inside the track's sideways limit
constexpr int kLanes = 7;
constexpr int kLaneEveryFrames = 6;       // a fresh look at the lanes every 0.1 s
constexpr double kSettle = 3.5;           // seconds a reward screen is left to count up before Next
constexpr double kClaimAgainAfter = 1.0;  // seconds before a claim that brought no ad is tapped again
constexpr int kClaimTaps = 10;  // taps on a claim before giving up on it (about 10 s: an unfilled ad reloads)

// The whole number at the start of a label ("60", "1200"); none for "Max" and the like.
std::optional<int> Number(const std::string& s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p == s.data()) return std::nullopt;
  return v;
}

std::string LabelOf(GameObject* o) {
  if (!o) return {};
  if (auto* t = o->GetComponent<Text>()) return t->text;
  if (auto* t = o->GetComponentInChildren<Text>()) return t->text;
  return {};
}

bool AdOnScreen() {
  auto* n = AdSdk::simulated();
  return n && n->ShowingFullScreen().has_value();
}

glm::vec3 Flat(glm::vec3 v) {
  v.y = 0;
  const float l = glm::length(v);
  return l > 1e-5f ? v / l : glm::vec3(0, 0, 1);
}

}  // namespace

Bot::Bot(BotOptions options) : o_(options) {}

void Bot::Poll(InputFrame& f) {
  clock_ += o_.frameTime;
  if (SceneManager::activeSceneName() != scene_ || (!seen_.empty() && !seen_.front().object)) {
    // A new screen (a retry reloads the same scene name, so a dead handle counts too).
    scene_ = SceneManager::activeSceneName();
    seen_.clear();
    car_.Reset();
    road_.clear();
    roadIndex_ = 0;
    started_ = false;
    targetX_ = lastX_ = 0;
    panelSince_ = -1;
    quietSince_ = clock_;
    doubleTaken_ = cashTaken_ = nosAdAsked_ = false;
    claimTaps_ = 0;
    refused_ = {};
    lastRow_ = -1;
    tapping_ = false;
    // Spots of open screen on the 1080 × 1920 reference screen, scaled to this one (a window).
    const glm::vec2 screen(float(Screen::width) / 1080.0f, float(Screen::height) / 1920.0f);
    holdAt_ = glm::vec2{540, 700} * screen;
    for (glm::vec2 p : {glm::vec2{540, 700}, glm::vec2{540, 1000}, glm::vec2{200, 900}, glm::vec2{880, 900}})
      if (!UI::TargetAt(p * screen)) {
        holdAt_ = p * screen;
        break;
      }
  }
  f.mouseX = 0;
  if (tapping_) {
    // up, down, up over the same pixel: the press and the release both land on the button
    f.pointerPosition = tap_.at;
    f.pointerDown = tap_.frame == 1;
    if (++tap_.frame > 2) tapping_ = false;
    return;
  }
  f.pointerDown = false;
  Decide(f);
}

GameObject* Bot::Seen(const char* path) {
  for (const SeenObject& s : seen_)
    if (s.key == path) return s.object.get();
  for (const SeenObject& s : seen_)
    if (s.path == path) return s.object.get();
  GameObject* found = nullptr;
  for (GameObject* g : GameObject::All()) {
    if (g->isDestroying() || g->path() != path) continue;
    found = g;
    if (g->activeInHierarchy()) break;
  }
  // Looked up once per screen; a missing object stays missing until the screen changes.
  seen_.push_back({path, path, Ref<GameObject>(found)});
  return found;
}

bool Bot::Visible(GameObject* o) const { return o && o->activeInHierarchy(); }

bool Bot::TapButton(GameObject* button) {
  if (!Visible(button)) return false;
  auto* b = button->GetComponent<Button>();
  if (!b || !b->enabled() || !b->interactable) return false;
  glm::vec2 lo, hi;
  if (!UI::ScreenRect(*button, lo, hi)) return false;
  const glm::vec2 c = (lo + hi) * 0.5f;
  if (UI::ButtonAt(c) != b) return false;  // covered by something drawn over it
  tap_ = {c, 0};
  tapping_ = true;
  lastTapAt_ = clock_;
  quietSince_ = clock_;
  return true;
}

void Bot::Decide(InputFrame& f) {
  if (AdOnScreen()) {  // a full-screen ad: watch it (the viewer settings decide how long)
    quietSince_ = clock_;
    return;
  }
  if (scene_ == "Garage") {
    Garage(f);
    return;
  }
  if (!Seen("Canvas/SwipeUI")) return;  // splash and other screens: nothing to press
  if (TapButton(Seen("Canvas/FailPanel/RetryButton"))) return;
  if (Visible(Seen("Canvas/LevelComplete"))) {
    Rewards(f);
    return;
  }
  panelSince_ = -1;
  Race(f);
}

void Bot::Race(InputFrame& f) {
  GameObject* start = Seen("Canvas/SwipeUI/StartButton");
  if (Visible(start) && (!started_ || clock_ - lastTapAt_ > 4)) {
    if (TapButton(start)) started_ = true;
    return;
  }
  if (!car_) {
    GameObject* carrier = Seen("FollowerTarget");
    if (!carrier || carrier->transform().childCount() == 0) return;
    car_ = Ref<GameObject>(&carrier->transform().GetChild(0).gameObject());
    lastX_ = targetX_ = car_->transform().localPosition().x;
  }
  Transform* carrierT = car_->transform().parent();
  if (!carrierT) return;  // parked past the finish line
  f.pointerDown = true;
  f.pointerPosition = holdAt_;

  const float x = car_->transform().localPosition().x;
  const float w = std::max(GameConstants::trackWidth - kEdgeMargin, 0.0f);
  // Lanes looked at this frame: nothing moves between the casts, so a lane looked at twice
  // (the one held is usually one of the seven) gives the same answer.
  std::array<std::pair<float, float>, kLanes + 2> looked;
  size_t lookedCount = 0;
  auto clearAt = [&](float lane) {
    for (size_t k = 0; k < lookedCount; ++k)
      if (looked[k].first == lane) return looked[k].second;
    const float clear = ClearAhead(*carrierT, lane);
    if (lookedCount < looked.size()) looked[lookedCount++] = {lane, clear};
    return clear;
  };
  if (++laneFrame_ >= kLaneEveryFrames) {
    laneFrame_ = 0;
    const auto away = [&](float lane) { return 1.5f * std::abs(lane - x); };
    float best = std::clamp(targetX_, -w, w);
    float bestScore = clearAt(best) - away(best) + 2;  // hysteresis for the lane held
    for (int i = 0; i < kLanes; ++i) {
      const float lane = -w + 2 * w * float(i) / float(kLanes - 1);
      // No lane sees farther than the rays reach: one that cannot beat the best is not cast.
      if (kLookAhead - away(lane) <= bestScore) continue;
      const float s = clearAt(lane) - away(lane);
      if (s > bestScore) best = lane, bestScore = s;
    }
    targetX_ = best;
  }
  // Steer by the car's drift across the road: drag toward the lane, against an overshoot.
  const float vx = float((x - lastX_) / o_.frameTime);
  lastX_ = x;
  const float want = std::clamp(3.0f * (targetX_ - x), -7.0f, 7.0f);
  if (want - vx > 1.5f)
    f.mouseX = 0.3f;
  else if (want - vx < -1.5f)
    f.mouseX = -0.3f;

  // NOS on a straight with the lane clear; with no NOS left, the ad offer on the button.
  GameObject* nos = Seen("Canvas/GameUI/NosButton");
  if (!Visible(nos) || clock_ - nosAt_ < 1.0) return;
  if (Visible(Seen("Canvas/GameUI/NosButton/Glow"))) return;  // a boost is running
  GameObject* count = Seen("Canvas/GameUI/NosButton/Count");
  const bool left = Visible(count) && Number(LabelOf(count)).value_or(0) > 0;
  if (left) {
    const glm::vec3 fwd = Flat(carrierT->forward());
    if (StraightAhead(carrierT->position(), fwd) && clearAt(targetX_) >= kLookAhead - 1 && TapButton(nos))
      nosAt_ = clock_;
  } else if (o_.acceptAds && !nosAdAsked_ && Visible(Seen("Canvas/GameUI/NosButton/AdsIcon"))) {
    if (TapButton(nos)) nosAt_ = clock_, nosAdAsked_ = true;
  }
}

float Bot::ClearAhead(Transform& carrier, float x) const {
  const glm::vec3 fwd = carrier.forward(), right = carrier.right(), up = carrier.up();
  float clear = kLookAhead;
  for (float off : {-kCarHalfWidth, 0.0f, kCarHalfWidth}) {
    const glm::vec3 origin = carrier.position() + right * (x + off) + up * 0.6f + fwd * 2.6f;
    const std::optional<RaycastHit> hit = Physics::RaycastFromOutside(origin, fwd, kLookAhead);
    if (!hit) continue;
    float d = hit->distance;
    if (hit->tag == "Obstacle")
      d += 8;  // knocked away for one unit of speed: better than a crash or a slow car
    else if (hit->tag != "Car" && hit->tag != "HardObstacle")
      continue;  // the road rising over a ramp, scenery
    clear = std::min(clear, d);
  }
  return clear;
}

void Bot::ResolvePathAhead() {
  if (!road_.empty() || !GameManager1::inst) return;
  if (PathManager* p = GameManager1::inst->GetPath()) road_ = p->GetPathPoints();
}

bool Bot::StraightAhead(const glm::vec3& at, const glm::vec3& forward) {
  ResolvePathAhead();
  if (road_.size() < 2) return false;
  // The road's centre point nearest the car, searched forward from the last one.
  size_t best = roadIndex_;
  float bestD = 1e30f;
  const size_t end = std::min(road_.size(), roadIndex_ + 40);
  for (size_t i = roadIndex_ >= 5 ? roadIndex_ - 5 : 0; i < end; ++i) {
    const float d = glm::distance(road_[i], at);
    if (d < bestD) bestD = d, best = i;
  }
  roadIndex_ = best;
  // Straight: the road keeps within 6° of the car's heading for the next 60 units.
  float travelled = 0;
  for (size_t i = best; i + 1 < road_.size() && travelled < 60; ++i) {
    const glm::vec3 seg = road_[i + 1] - road_[i];
    travelled += glm::length(seg);
    if (glm::dot(Flat(seg), forward) < std::cos(glm::radians(6.0f))) return false;
  }
  return travelled >= 60;
}

void Bot::Rewards(InputFrame&) {
  if (panelSince_ < 0) panelSince_ = quietSince_ = clock_;
  if (clock_ - lastTapAt_ < 0.3) return;
  if (o_.acceptAds && clock_ - panelSince_ > 0.5) {
    if (!doubleTaken_ && TapButton(Seen("Canvas/LevelComplete/DoubleButton"))) {
      doubleTaken_ = true;
      return;
    }
    // The claim shows an ad only when one has loaded (the double reward's may just have used
    // it): while the button stays, nothing came of the tap, so tap again a moment later.
    if (claimTaps_ < kClaimTaps && clock_ - claimAt_ >= kClaimAgainAfter &&
        TapButton(Seen("Canvas/LevelComplete/PrizeBox/ClaimButton"))) {
      ++claimTaps_;
      claimAt_ = clock_;
      return;
    }
  }
  // Next once the coins have been counted up and credited after the last ad.
  if (clock_ - panelSince_ >= kSettle && clock_ - quietSince_ >= kSettle)
    TapButton(Seen("Canvas/LevelComplete/NextButton"));
}

void Bot::Garage(InputFrame&) {
  // A moment for the panels to open, and for the labels to show each purchase.
  if (clock_ - quietSince_ < 1.0 || clock_ - lastTapAt_ < 0.4) return;
  if (TapButton(Seen("Canvas/UpgradePanel/NotEnoughCash/Window/CloseButton"))) return;
  if (o_.acceptAds && !cashTaken_ && TapButton(Seen("Canvas/CoinRewardButton"))) {
    cashTaken_ = true;
    return;
  }
  if (Visible(Seen("Canvas/UpgradePanel"))) {
    const int coins = Number(LabelOf(Seen("Canvas/Coins/CoinsText"))).value_or(0);
    static constexpr std::pair<const char*, const char*> kRows[] = {
        {"Canvas/UpgradePanel/SpeedRow/UpButton", "Canvas/UpgradePanel/SpeedRow/UpButton/Price"},
        {"Canvas/UpgradePanel/AccRow/UpButton", "Canvas/UpgradePanel/AccRow/UpButton/Price"},
        {"Canvas/UpgradePanel/HandlingRow/UpButton", "Canvas/UpgradePanel/HandlingRow/UpButton/Price"},
    };
    // A press that took no coins was refused (the value is at its ceiling): leave that row.
    if (lastRow_ >= 0 && coins == coinsAtTap_) refused_[size_t(lastRow_)] = true;
    lastRow_ = -1;
    for (int i = 0; i < 3; ++i) {
      const std::optional<int> price = Number(LabelOf(Seen(kRows[i].second)));
      if (!refused_[size_t(i)] && price && *price <= coins && TapButton(Seen(kRows[i].first))) {
        lastRow_ = i;
        coinsAtTap_ = coins;
        return;
      }
    }
    TapButton(Seen("Canvas/UpgradePanel/PlayButton"));
    return;
  }
  TapButton(Seen("Canvas/StorePanel/PlayButton"));
}

}  // namespace tl
