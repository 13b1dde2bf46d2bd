#include <gtest/gtest.h>

#include "engine/camera/VirtualCamera.h"
#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace {

constexpr double kFrame = 1.0 / 60;

struct VirtualCameraTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterCameraTypes();
    GameObject* cam = GameObject::Create("Main Camera");
    cam->tag = "MainCamera";
    camera = cam->AddComponent<Camera>();
    brain = cam->AddComponent<CameraBrain>();
    brain->blendTime = 0;
  }
  void TearDown() override { Engine::Reset(); }
  // A fixed shot standing at `pos`.
  VirtualCamera* Shot(const char* name, glm::vec3 pos, bool shown = true) {
    GameObject* go = GameObject::Create(name);
    go->transform().SetPosition(pos);
    auto* v = go->AddComponent<VirtualCamera>();
    go->SetActive(shown);
    return v;
  }
  glm::vec3 CameraPos() const { return camera->transform().position(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Engine::Tick(kFrame);
  }
  Camera* camera = nullptr;
  CameraBrain* brain = nullptr;
};

TEST_F(VirtualCameraTest, MostRecentlyShownActiveCameraIsLive) {
  VirtualCamera* race = Shot("Race", {0, 0, 0});
  VirtualCamera* setPiece = Shot("SetPiece", {10, 0, 0}, false);
  Frames(1);
  EXPECT_EQ(brain->liveCamera(), race);
  EXPECT_EQ(CameraPos(), glm::vec3(0, 0, 0));

  setPiece->gameObject().SetActive(true);
  Frames(1);
  EXPECT_EQ(brain->liveCamera(), setPiece);
  EXPECT_TRUE(setPiece->isLive());
  EXPECT_FALSE(race->isLive());
  EXPECT_EQ(CameraPos(), glm::vec3(10, 0, 0));

  // Showing the race camera again (hide, show) makes it the newest shot.
  race->gameObject().SetActive(false);
  race->gameObject().SetActive(true);
  Frames(1);
  EXPECT_EQ(brain->liveCamera(), race);

  // Hiding the live one hands back to the other active one; none active leaves the camera put.
  race->gameObject().SetActive(false);
  Frames(1);
  EXPECT_EQ(brain->liveCamera(), setPiece);
  setPiece->gameObject().SetActive(false);
  Frames(1);
  EXPECT_EQ(brain->liveCamera(), nullptr);
  EXPECT_EQ(CameraPos(), glm::vec3(10, 0, 0));

  // A destroyed live shot is simply gone.
  setPiece->gameObject().SetActive(true);
  Frames(1);
  Destroy(&setPiece->gameObject());
  Frames(2);
  EXPECT_EQ(brain->liveCamera(), nullptr);
}

TEST_F(VirtualCameraTest, HigherPriorityWinsOverRecency) {
  VirtualCamera* high = Shot("High", {1, 0, 0});
  high->priority = 20;
  Shot("Low", {2, 0, 0});
  Frames(1);
  EXPECT_EQ(brain->liveCamera(), high);
}

TEST_F(VirtualCameraTest, HandOverBlendsOverBlendTime) {
  brain->blendTime = 0.5f;
  Shot("A", {0, 0, 0});
  Frames(1);  // the first shot is a cut
  EXPECT_EQ(CameraPos(), glm::vec3(0, 0, 0));

  VirtualCamera* b = Shot("B", {10, 0, 0});
  Frames(15);  // 0.25 s: half-way in time, smoothed
  EXPECT_TRUE(brain->isBlending());
  EXPECT_EQ(brain->liveCamera(), b);
  EXPECT_NEAR(CameraPos().x, 5, 0.5f);
  Frames(16);
  EXPECT_FALSE(brain->isBlending());
  EXPECT_NEAR(CameraPos().x, 10, 1e-4f);

  // A switch mid-blend starts from where the camera is, with no jump.
  Shot("C", {10, 10, 0});
  Frames(10);
  const glm::vec3 before = CameraPos();
  b->gameObject().SetActive(false);
  b->gameObject().SetActive(true);  // back to B
  Frames(1);
  EXPECT_LT(glm::length(CameraPos() - before), 0.5f);
  Frames(40);
  EXPECT_NEAR(CameraPos().y, 0, 1e-4f);

  // Blends run in game time: time scale 0 holds them.
  Shot("D", {0, 0, 30});
  Time::SetTimeScale(0);
  Frames(60);
  EXPECT_TRUE(brain->isBlending());
  Time::SetTimeScale(1);
  Frames(31);
  EXPECT_NEAR(CameraPos().z, 30, 1e-4f);
}

TEST_F(VirtualCameraTest, ABlendKeepsTheTargetInViewAndACutSkipsIt) {
  brain->blendTime = 0.5f;
  GameObject* car = GameObject::Create("Car");
  car->transform().SetPosition({0, 0, 20});
  // Two shots of the car from either side: a plain mix of their aims would look past it.
  VirtualCamera* a = Shot("A", {-20, 0, 20});
  a->lookAt = &car->transform();
  a->lookAtDamping = 0;
  Frames(1);
  VirtualCamera* b = Shot("B", {0, 0, -10});
  b->lookAt = &car->transform();
  b->lookAtDamping = 0;
  float worst = 1;
  for (int i = 0; i < 31; ++i) {
    Frames(1);
    const glm::vec3 toCar = glm::normalize(car->transform().position() - CameraPos());
    if (i >= 12) worst = std::min(worst, glm::dot(camera->transform().forward(), toCar));
  }
  EXPECT_FALSE(brain->isBlending());
  EXPECT_GT(worst, 0.999f);

  // A cut asked for goes straight to the next shot, once.
  brain->CutNext();
  a->gameObject().SetActive(false);
  a->gameObject().SetActive(true);
  Frames(1);
  EXPECT_FALSE(brain->isBlending());
  EXPECT_NEAR(glm::distance(CameraPos(), glm::vec3(-20, 0, 20)), 0, 1e-4f);
  b->gameObject().SetActive(false);
  b->gameObject().SetActive(true);
  Frames(1);
  EXPECT_TRUE(brain->isBlending());
}

TEST_F(VirtualCameraTest, AZoomingShotKeepsItsTargetFillingTheFrame) {
  GameObject* car = GameObject::Create("Car");
  VirtualCamera* v = Shot("SetPiece", {0, 0, 0});
  v->lookAt = &car->transform();
  v->frameSize = 10;
  struct Case {
    float away, fov;
  };
  // 2 × atan(5 / away), between the shot's 20° and the lens's own 60°.
  for (const Case& c : {Case{5, 60}, Case{10, 53.13f}, Case{20, 28.07f}, Case{100, 20}}) {
    car->transform().SetPosition({0, 0, c.away});
    Frames(1);
    EXPECT_NEAR(camera->fieldOfView, c.fov, 0.01f) << c.away;
  }
  // A shot that keeps the lens's field of view gets the lens's own back, not the last zoom.
  v->gameObject().SetActive(false);
  Shot("Race", {0, 0, -5});
  Frames(1);
  EXPECT_FLOAT_EQ(camera->fieldOfView, 60);
}

TEST_F(VirtualCameraTest, FollowsTargetWithOffsetDampingAndLookAt) {
  GameObject* car = GameObject::Create("Car");
  car->transform().SetRotation(Euler(0, 90, 0));  // facing +X
  VirtualCamera* v = Shot("Race", {0, 0, 0});
  v->follow = &car->transform();
  v->lookAt = &car->transform();
  v->followOffset = {0, 2, -6};
  v->damping = 0;
  v->followSpace = FollowSpace::Target;
  Frames(1);
  // The offset turns with the car: behind it is −X.
  EXPECT_NEAR(CameraPos().x, -6, 1e-4f);
  EXPECT_NEAR(CameraPos().y, 2, 1e-4f);
  const glm::vec3 fwd = camera->transform().forward();
  const glm::vec3 toCar = glm::normalize(car->transform().position() - CameraPos());
  EXPECT_GT(glm::dot(fwd, toCar), 0.9999f);

  // With damping the camera trails a moving target and then settles.
  v->damping = 0.5f;
  car->transform().SetPosition({20, 0, 0});
  Frames(1);
  EXPECT_LT(CameraPos().x, 14 - 1);
  EXPECT_GT(CameraPos().x, -6);
  Frames(120);
  EXPECT_NEAR(CameraPos().x, 14, 1e-2f);

  // World space keeps the offset unturned; yaw space ignores the target's pitch.
  v->damping = 0;
  v->followSpace = FollowSpace::World;
  Frames(1);
  EXPECT_NEAR(CameraPos().z, -6, 1e-4f);
  car->transform().SetRotation(Euler(-30, 0, 0));
  v->followSpace = FollowSpace::TargetYaw;
  Frames(1);
  EXPECT_NEAR(CameraPos().y, 2, 1e-4f);
  EXPECT_NEAR(CameraPos().z, -6, 1e-4f);

  // A shot shown again starts at its target instead of damping in from its old place.
  v->damping = 10;
  v->gameObject().SetActive(false);
  car->transform().SetPosition({100, 0, 0});
  v->gameObject().SetActive(true);
  Frames(1);
  EXPECT_NEAR(CameraPos().x, 100, 1e-3f);
}

TEST_F(VirtualCameraTest, SceneDataSetsTargetsAndFieldOfView) {
  SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Target", "position": [0, 0, 50]},
    {"name": "Shot", "position": [0, 5, 0], "components": [{"type": "VirtualCamera",
      "lookAt": "Target", "lookAtDamping": 0, "fieldOfView": 40, "followSpace": "world"}]}])"),
                     "vcam");
  Frames(1);
  EXPECT_FLOAT_EQ(camera->fieldOfView, 40);
  EXPECT_NEAR(CameraPos().y, 5, 1e-4f);
  const glm::vec3 fwd = camera->transform().forward();
  EXPECT_GT(glm::dot(fwd, glm::normalize(glm::vec3(0, -5, 50))), 0.9999f);

  // Straight down at a target right below still aims (no up vector to lean on).
  GameObject::Find("Target")->transform().SetPosition({0, -10, 0});
  Frames(1);
  EXPECT_NEAR(camera->transform().forward().y, -1, 1e-4f);
}

}  // namespace
}  // namespace tl::test
