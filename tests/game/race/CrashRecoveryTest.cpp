// Crashes on every track of the gameplay scenes: the car is crashed at every waypoint (4 path
// units apart) from the grid to the run-in of the finish line, and each time, within a few
// seconds, it is out of its reset and racing again on road it can drive on, and stays so.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/UI.h"
#include "game/race/PlayerMove.h"
#include "game/race/Track.h"
#include "game/race/TrackBuilder.h"
#include "game/vehicles/FollowerController.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

struct RecoveryTrack {
  std::string scene;
  int number;
  friend void PrintTo(const RecoveryTrack& c, std::ostream* os) { *os << c.scene << " track " << c.number; }
};

class CrashRecoveryTest : public RaceFixture, public ::testing::WithParamInterface<RecoveryTrack> {
 protected:
  // Frames until `done` holds or `seconds` of game time have passed; whether it held.
  static bool RunUntil(float seconds, const std::function<bool()>& done) {
    const float until = Time::time() + seconds;
    while (Time::time() < until) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
};

bool InFlight(const Track& t, float s) {
  for (const TrackFeature& f : t.features)
    if (f.type == "flight" && s > f.at && s < f.at + f.length) return true;
  return false;
}

TEST_P(CrashRecoveryTest, EveryCrashEndsWithTheCarRacingAgain) {
  constexpr float kReset = 4;   // game seconds from the crash to the car handed back, at most
  constexpr float kRacing = 3;  // game seconds it must then drive without crashing again
  constexpr float kRunIn = 45;  // path units before the finish line left out: the check drives on
  const auto& [sceneName, number] = GetParam();
  GameConstants::selectedLevel = number;
  ASSERT_TRUE(SceneManager::LoadSceneNow(sceneName));
  Frame();
  UntilPlaced();
  GameManager1& gm = *GameManager1::inst;
  // The opponents leave the track: this is the player's car against the track alone.
  for (const Ref<RaceOpponent>& o : gm.CarsController->AICars)
    o->transform().parent()->gameObject().SetActive(false);
  const Track& track =
      *gm.Levels->transform().GetChild(size_t(number - 1)).gameObject().GetComponent<TrackBuilder>()->track;
  splineMove& mover = *gm.CarsController->playerFollower;
  Transform& carrier = mover.transform();
  PlayerMove& car = *carrier.GetChild(0).gameObject().GetComponent<PlayerMove>();
  FollowerController& speed = *car.controller;
  ASSERT_TRUE(UI::ClickButton("Canvas/SwipeUI/StartButton"));
  Input::scripted()->state.pointerDown = true;
  Run(0.5f);

  // Knockable props leave too: a car slower than about 18 units per second pushes a crate in its
  // lane until it lags its carrier into a crash, which is the props' business, not the reset's.
  for (GameObject* o : GameObject::All())
    if (o->tag == "Obstacle") o->SetActive(false);

  int crashes = 0;
  std::vector<std::string> failures;
  const int waypoints = int(mover.waypoints.size());
  for (int w = 1; w < waypoints; ++w) {
    // Racing at speed past waypoint w, with gravity as the set-piece over it has it.
    Time::SetTimeScale(1);
    mover.GoToWaypoint(w);
    speed.speed = speed.maxCurSpeed;
    Frame();
    const float s = track.DistanceAlong(carrier.position());
    if (s > track.finishAt() - kRunIn) break;
    // As a car arrives that has met nothing on the way (a knocked crate leaves the body lagging).
    Transform& body = car.transform();
    body.SetLocalPosition(glm::vec3(0));
    body.SetLocalRotation(glm::quat(1, 0, 0, 0));
    car.playerRb->SetVelocity(glm::vec3(0));
    car.playerRb->SetAngularVelocity(glm::vec3(0));
    car.playerRb->useGravity = !InFlight(track, s);
    Frame();
    car.CarCrashed();
    ++crashes;

    const auto failed = [&](const char* what) {
      failures.push_back(fmt::format("crash at s = {:.0f}: {} (reset at s = {:.0f}, speed {:.1f})", s, what,
                                     track.DistanceAlong(carrier.position()), speed.speed));
    };
    if (!RunUntil(kReset, [&] { return !car.isCrashed; })) {
      failed("still in its reset");
      RunUntil(30, [&] { return !car.isCrashed; });
      continue;
    }
    if (RunUntil(kRacing, [&] { return car.isCrashed; })) {
      failed("crashed again");
      RunUntil(30, [&] { return !car.isCrashed; });
      continue;
    }
    if (speed.speed < 5) failed("does not pick up speed");
  }
  RecordProperty("crashes", crashes);
  EXPECT_GT(crashes, 100);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << crashes << " crashes:\n"
                                << fmt::format("{}", fmt::join(failures, "\n"));
}

std::vector<RecoveryTrack> RecoveryTracks() {
  std::vector<RecoveryTrack> out;
  for (const char* s : {"GamePlaySea", "GamePlayMetaVerse", "DesertGamePlay", "GamePlayCloudy"})
    for (int n = 1; n <= 5; ++n) out.push_back({s, n});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Content, CrashRecoveryTest, ::testing::ValuesIn(RecoveryTracks()),
                         [](const auto& info) {
                           return info.param.scene + std::to_string(info.param.number);
                         });

}  // namespace
}  // namespace tl::test
