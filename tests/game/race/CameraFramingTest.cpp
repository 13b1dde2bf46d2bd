// The player's car in the shot, frame by frame, through the moments the camera changes hands on
// real tracks: crashes that tumble the car and into a hard obstacle (the crash shot, the cut back behind
// the car put back), a jump over a gap, a flight and a balloon flight (the set-piece shots and
// the blends in and out). Whenever the car is drawn, all of it is on screen clear of the HUD's
// edges, the lens is outside it, and an opponent that has covered it on screen for a while is
// drawn faded.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/camera/Camera.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/UI.h"
#include "game/race/PlayerMove.h"
#include "game/race/Track.h"
#include "game/race/TrackBuilder.h"
#include "game/vehicles/FollowerController.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

enum class Moment { Crash, HardCrash, Span };

struct FramingCase {
  const char* name;
  const char* scene;
  int track;
  Moment moment;
  float from;  // path units: a crash there, or the run through the span from the start to here
  friend void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }
};

class CameraFramingTest : public RaceFixture, public ::testing::WithParamInterface<FramingCase> {};

// The eight corners of a box collider, world.
std::array<glm::vec3, 8> Corners(const BoxCollider& box) {
  std::array<glm::vec3, 8> out;
  const Transform& t = box.transform();
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 k(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
    out[size_t(i)] = t.TransformPoint(box.center + k * box.size);
  }
  return out;
}

// The screen rectangle (viewport units) of a box in front of the camera; false when any corner is behind it.
bool ScreenRect(const Camera& cam, const BoxCollider& box, glm::vec2& lo, glm::vec2& hi, float& nearest) {
  lo = glm::vec2(INFINITY);
  hi = glm::vec2(-INFINITY);
  nearest = INFINITY;
  for (const glm::vec3& p : Corners(box)) {
    const glm::vec3 v = cam.WorldToViewportPoint(p);
    if (v.z <= 0) return false;
    lo = glm::min(lo, glm::vec2(v));
    hi = glm::max(hi, glm::vec2(v));
    nearest = std::min(nearest, v.z);
  }
  return true;
}

TEST_P(CameraFramingTest, ThePlayersCarStaysInTheShot) {
  // The HUD's top band and the banner below leave this much of the screen to the race.
  constexpr float kSide = 0.02f, kBottom = 0.09f, kTop = 0.9f;
  constexpr int kCoveredFrames = 12;  // frames an opponent may cover the car before it must fade
  const FramingCase& c = GetParam();
  GameConstants::selectedLevel = c.track;
  ASSERT_TRUE(SceneManager::LoadSceneNow(c.scene));
  Frame();
  UntilPlaced();
  GameManager1& gm = *GameManager1::inst;
  const Track& track =
      *gm.Levels->transform().GetChild(size_t(c.track - 1)).gameObject().GetComponent<TrackBuilder>()->track;
  Transform& carrier = gm.CarsController->playerFollower->transform();
  PlayerMove& car = *carrier.GetChild(0).gameObject().GetComponent<PlayerMove>();
  const BoxCollider& body = *car.GetComponent<BoxCollider>();
  const GameObject& model = car.transform().GetChild(0).gameObject();
  ASSERT_TRUE(UI::ClickButton("Canvas/SwipeUI/StartButton"));
  Input::scripted()->state.pointerDown = true;

  std::vector<int> covered(gm.CarsAI.size(), 0);
  std::vector<std::string> faults;
  int checked = 0;
  bool crashed = false, reset = false;
  const float stopAt = c.moment == Moment::Span ? c.from : 1e9f;
  for (int frame = 0; frame < 60 * 60 && !GameConstants::gameFinished; ++frame) {
    Frame();
    const float s = track.DistanceAlong(carrier.position());
    if (c.moment != Moment::Span && !crashed && s > c.from) {
      if (c.moment == Moment::HardCrash) gm.StopCameraFollow();  // as a hard obstacle does
      car.CarCrashed();
      if (c.moment == Moment::Crash) {  // knocked into a tumble, as a shove from an opponent does
        car.playerRb->SetVelocity({0, 7, 0});
        car.playerRb->SetAngularVelocity({7, 2, 5});
      }
      crashed = true;
    }
    reset |= crashed && !car.isCrashed;
    if ((reset && !car.isCrashed && Time::timeScale() == 1 && car.controller->speed > 8) || s > stopAt) break;
    if (!model.activeInHierarchy()) continue;

    const Camera& cam = *Camera::main();
    const auto fault = [&](const std::string& what) {
      if (faults.size() < 12)
        faults.push_back(
            fmt::format("frame {} at s = {:.0f}{}: {}", frame, s, car.isCrashed ? " (crashed)" : "", what));
    };
    glm::vec2 lo, hi;
    float nearest;
    ++checked;
    if (!ScreenRect(cam, body, lo, hi, nearest)) {
      fault("some of the car is behind the lens");
      continue;
    }
    if (lo.x < kSide || hi.x > 1 - kSide || lo.y < kBottom || hi.y > kTop)
      fault(fmt::format("the car spans x {:.2f} … {:.2f}, y {:.2f} … {:.2f} of the screen", lo.x, hi.x, lo.y,
                        hi.y));
    if (nearest < cam.nearClipPlane + 0.5f) fault(fmt::format("the lens is {:.2f} from the car", nearest));
    // Opponents nearer than the car that cover its middle on screen.
    const glm::vec2 middle = (lo + hi) * 0.5f;
    for (size_t i = 0; i < gm.CarsAI.size(); ++i) {
      const RaceOpponent* o = gm.CarsAI[i].get();
      const BoxCollider* box = o ? o->GetComponent<BoxCollider>() : nullptr;
      glm::vec2 olo, ohi;
      float onear;
      const bool covers = box && o->gameObject().activeInHierarchy() &&
                          ScreenRect(cam, *box, olo, ohi, onear) && onear < nearest && middle.x > olo.x &&
                          middle.x < ohi.x && middle.y > olo.y && middle.y < ohi.y;
      covered[i] = covers ? covered[i] + 1 : 0;
      if (covered[i] > kCoveredFrames) {
        float fade = 1;
        for (const MeshRenderer* r : o->gameObject().GetComponentsInChildren<MeshRenderer>())
          fade = std::min(fade, r->fade);
        if (fade > 0.5f)
          fault(fmt::format("{} has covered the car for {} frames, drawn at {:.2f}", o->gameObject().name,
                            covered[i], fade));
      }
    }
  }
  if (c.moment != Moment::Span) {
    EXPECT_TRUE(reset) << "the crash did not end";
  }
  EXPECT_GT(checked, 100);
  EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Content, CameraFramingTest,
    ::testing::Values(FramingCase{"TumblingCrash", "GamePlaySea", 1, Moment::Crash, 150},
                      FramingCase{"HardObstacleCrash", "GamePlaySea", 1, Moment::HardCrash, 150},
                      FramingCase{"TumblingCrashOnACurve", "DesertGamePlay", 2, Moment::Crash, 300},
                      FramingCase{"JumpOverAGap", "GamePlaySea", 1, Moment::Span, 275},
                      FramingCase{"Flight", "GamePlayMetaVerse", 1, Moment::Span, 130},
                      FramingCase{"BalloonFlight", "GamePlayCloudy", 2, Moment::Span, 230}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tl::test
