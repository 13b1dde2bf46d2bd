/*
 * Checks the camera's per-layer culling, its conversions between world, screen and viewport space,
 * and the choice of the main camera. The fixture resets the engine and fixes the screen at 1080 ×
 * 1920, so pixel values can be worked out by hand, with (540, 960) as the centre. Cameras come
 * either from scene data through SceneLoader or straight from AddComponent.
 */
#include <gtest/gtest.h>

#include "engine/camera/Camera.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/frame/Engine.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace {

struct CameraTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterCameraTypes();
    Screen::width = 1080;
    Screen::height = 1920;
  }
  void TearDown() override { Engine::Reset(); }
};

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(CameraTest, CullDistancesFromSceneDataWithZeroMeaningFarPlane) {
  // The array index is the layer: after eight zeros, layer 8 gets 120, layer 9 gets 60 and layer
  // 10 gets 900. Layers past the end of the list, such as 31, behave like 0.
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Cam", "components": [{"type": "Camera", "farClipPlane": 500,
      "cullDistances": [0, 0, 0, 0, 0, 0, 0, 0, 120, 60, 900]}]}])"),
                                 "cull");
  Camera* cam = objs[0]->GetComponent<Camera>();
  ASSERT_NE(cam, nullptr);
  EXPECT_FLOAT_EQ(cam->cullDistance(8), 120);
  EXPECT_FLOAT_EQ(cam->cullDistance(9), 60);
  EXPECT_FLOAT_EQ(cam->cullDistance(0), 500);   // 0: far plane
  EXPECT_FLOAT_EQ(cam->cullDistance(10), 500);  // beyond the far plane: the far plane still cuts
  EXPECT_FLOAT_EQ(cam->cullDistance(31), 500);
  EXPECT_TRUE(cam->Culls(9, 61));
  EXPECT_FALSE(cam->Culls(9, 59));
  EXPECT_FALSE(cam->Culls(0, 499));

  // A whole array handed over from code replaces every layer.
  std::array<float, 32> d{};
  d[3] = 40;
  cam->cullDistances = d;
  EXPECT_FLOAT_EQ(cam->cullDistance(3), 40);
  EXPECT_FLOAT_EQ(cam->cullDistance(8), 500);

  // Clears only the bit of layer 4, which is then culled even at distance 1, well inside its far
  // plane.
  cam->cullingMask = ~(1 << 4);
  EXPECT_TRUE(cam->Culls(4, 1));
}

TEST_F(CameraTest, TooManyCullDistancesIsASceneError) {
  nlohmann::json arr = nlohmann::json::array();
  // One more entry than the 32 layers.
  for (int i = 0; i < 33; ++i) arr.push_back(1);
  // In nlohmann's brace syntax a list of pairs that start with a string becomes an object, other
  // lists an array: here, one object holding one component.
  nlohmann::json scene = {{{"name", "Cam"}, {"components", {{{"type", "Camera"}, {"cullDistances", arr}}}}}};
  EXPECT_THROW(SceneLoader::Spawn(scene, "cull"), LoadError);
}

TEST_F(CameraTest, ScreenViewportAndRays) {
  GameObject* go = GameObject::Create("Cam");
  Camera* cam = go->AddComponent<Camera>();
  go->transform().SetPosition({0, 2, -10});

  // x and y are divided by the screen size, while z passes through unchanged.
  ExpectNear(cam->ScreenToViewportPoint({540, 960, 3}), {0.5f, 0.5f, 3});
  ExpectNear(cam->ScreenToViewportPoint({1080, 0, 0}), {1, 0, 0});
  ExpectNear(cam->ViewportToScreenPoint({0.25f, 0.75f, 0}), {270, 1440, 0});

  Ray centre = cam->ScreenPointToRay({540, 960});
  ExpectNear(centre.direction, {0, 0, 1});
  // Rays start on the near plane, not at the camera's own position.
  ExpectNear(centre.origin, {0, 2, -10 + cam->nearClipPlane});

  // Right of the screen is +X, top is +Y (no mirroring).
  Ray right = cam->ScreenPointToRay({1000, 960});
  EXPECT_GT(right.direction.x, 0);
  Ray top = cam->ScreenPointToRay({540, 1900});
  EXPECT_GT(top.direction.y, 0);

  // A world point maps to the pixel whose ray passes through it, at its depth.
  go->transform().SetRotation(Euler(10, 30, 0));
  const glm::vec3 p(3, 1, 12);
  const glm::vec3 s = cam->WorldToScreenPoint(p);
  const Ray r = cam->ScreenPointToRay(glm::vec2(s));
  const glm::vec3 toP = glm::normalize(p - r.origin);
  ExpectNear(toP, r.direction);
  ExpectNear(cam->ScreenToWorldPoint(s), p, 1e-2f);

  // The matrices agree with the conversions.
  glm::vec4 clip = cam->projectionMatrix() * cam->worldToCameraMatrix() * glm::vec4(p, 1);
  // Dividing by w gives −1 to 1; the checks below map that to 0 to 1 and then to pixels.
  glm::vec2 ndc = glm::vec2(clip) / clip.w;
  EXPECT_NEAR((ndc.x * 0.5f + 0.5f) * 1080, s.x, 0.05f);
  EXPECT_NEAR((ndc.y * 0.5f + 0.5f) * 1920, s.y, 0.05f);
}

TEST_F(CameraTest, MainCameraPrefersTheTaggedOne) {
  EXPECT_EQ(Camera::main(), nullptr);
  glm::vec3 origin, dir;
  // Without a camera the call reports false instead of giving a ray.
  EXPECT_FALSE(Camera::MainPointerRay({540, 960}, origin, dir));
  GameObject* a = GameObject::Create("A");
  Camera* ca = a->AddComponent<Camera>();
  // An untagged camera serves as long as no tagged one is active.
  EXPECT_EQ(Camera::main(), ca);
  GameObject* b = GameObject::Create("B");
  b->tag = "MainCamera";
  Camera* cb = b->AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), cb);
  b->transform().SetPosition({0, 0, 5});
  ASSERT_TRUE(Camera::MainPointerRay({540, 960}, origin, dir));
  EXPECT_NEAR(origin.z, 5 + cb->nearClipPlane, 1e-5f);
  b->SetActive(false);
  EXPECT_EQ(Camera::main(), ca);
  // A disabled component does not count either, though its object is still active.
  ca->SetEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

}  // namespace
}  // namespace tl::test
