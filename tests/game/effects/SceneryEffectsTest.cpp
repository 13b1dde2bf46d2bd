// The scenery effects: a tunnel's texture scrolls with game time ten times a second, a camera
// gets its per-layer drawing distances, and a touch is logged where it landed.
#include <gtest/gtest.h>

#include "engine/camera/Camera.h"
#include "engine/input/Input.h"
#include "engine/objects/GameObject.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"
#include "game/effects/CameraDistanceCulling.h"
#include "game/effects/SpawnAtMouse.h"
#include "game/effects/Tunnel.h"
#include "tests/game/core/CoreFixture.h"

namespace tl::test {
namespace {

using SceneryEffectsTest = CoreFixture;

Material& TunnelMaterial(int materials, int index) {
  GameObject* o = GameObject::Create("Tunnel");
  o->SetActive(false);
  auto* r = o->AddComponent<MeshRenderer>();
  for (int i = 0; i < materials; ++i) r->sharedMaterials.push_back(std::make_shared<Material>());
  o->AddComponent<Tunnel>()->materialIndex = index;
  o->SetActive(true);
  return *r->materials().at(size_t(std::min(index, materials - 1)));
}

TEST_F(SceneryEffectsTest, TunnelScrollsFromTheGameTimeTenTimesASecond) {
  Material& m = TunnelMaterial(2, 1);
  Frames(150);  // 2.5 s
  const float x = m.GetTextureOffset().x;
  // The last update was made at most 0.1 s ago (in whole frames), from that moment's time × 3.
  EXPECT_LE(x, 3 * Time::time() + 1e-4f);
  EXPECT_GT(x, 3 * (Time::time() - 0.1f - 1.0f / 60));
  EXPECT_FLOAT_EQ(m.GetTextureOffset().y, 0);
  Frames(2);
  EXPECT_FLOAT_EQ(m.GetTextureOffset().x, x);  // no update between the tenths

  // At half time scale it scrolls at half speed in real time.
  Time::SetTimeScale(0.5f);
  const float before = m.GetTextureOffset().x;
  Frames(120);  // 2 s real, 1 s of game time
  EXPECT_NEAR(m.GetTextureOffset().x - before, 3.0f, 0.35f);
}

TEST_F(SceneryEffectsTest, TunnelWithABadMaterialIndexEndsItsRoutineWithAnError) {
  Material& m = TunnelMaterial(1, 3);
  Frames(30);
  EXPECT_FLOAT_EQ(m.GetTextureOffset().x, 0);
  bool logged = false;
  for (auto& l : Log::Recent()) logged |= l.level == LogLevel::Error;
  EXPECT_TRUE(logged);
}

struct CullCase {
  const char* name;
  std::vector<CameraDistanceCulling::cullDef> entries;
  std::vector<std::pair<int, float>> expected;  // layer, distance; every other layer 0
  bool error;
};

class CullingTest : public CoreFixture, public ::testing::WithParamInterface<CullCase> {};

TEST_P(CullingTest, WritesTheLayerDistancesIntoTheCamera) {
  GameObject* o = GameObject::Create("Main Camera");
  auto* cam = o->AddComponent<Camera>();
  cam->cullDistances.fill(-1);  // what the camera had, to see whether the step wrote it
  o->AddComponent<CameraDistanceCulling>()->cullDefi = GetParam().entries;
  Frames(1);
  if (GetParam().error) {
    EXPECT_FLOAT_EQ(cam->cullDistances[0], -1);  // the bad entry stopped the start step first
    return;
  }
  for (int layer = 0; layer < 32; ++layer) {
    float want = 0;
    for (auto [l, d] : GetParam().expected)
      if (l == layer) want = d;
    EXPECT_FLOAT_EQ(cam->cullDistances[size_t(layer)], want) << "layer " << layer;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, CullingTest,
    ::testing::Values(CullCase{"TwoLayers", {{8, 120}, {9, 60}}, {{8, 120}, {9, 60}}, false},
                      CullCase{"LaterEntryWins", {{8, 50}, {8, 80}}, {{8, 80}}, false},
                      CullCase{"LayerOutOfRange", {{8, 50}, {32, 80}}, {}, true},
                      CullCase{"NegativeLayer", {{-1, 80}}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneryEffectsTest, CullingEntriesLoadFromSceneData) {
  auto built = SceneLoader::Spawn(nlohmann::json::parse(R"([{"name": "Cam", "components": [
      {"type": "Camera"},
      {"type": "CameraDistanceCulling", "cullDefi": [{"_layer": 8, "distance": 140}]}]}])"),
                                  "culling test");
  auto* c = built[0]->GetComponent<CameraDistanceCulling>();
  ASSERT_EQ(c->cullDefi.size(), 1u);
  EXPECT_EQ(c->cullDefi[0]._layer, 8);
  EXPECT_FLOAT_EQ(c->cullDefi[0].distance, 140);
  EXPECT_THROW(SceneLoader::Spawn(nlohmann::json::parse(R"([{"components": [
      {"type": "CameraDistanceCulling", "cullDefi": [{"layer": 8}]}]}])"),
                                  "culling test"),
               LoadError);
}

TEST_F(SceneryEffectsTest, SpawnAtMouseLogsATouchOnceWhereItLanded) {
  GameObject* camObj = GameObject::Create("Main Camera");
  camObj->AddComponent<Camera>();
  GameObject::Create("Probe")->AddComponent<SpawnAtMouse>();
  Frames(1);
  Log::ClearRecent();
  Input::scripted()->state.pointerPosition = {540, 960};
  Input::scripted()->state.pointerDown = true;
  Frames(3);  // pressed in the first frame only
  std::vector<std::string> lines;
  for (auto& l : Log::Recent())
    if (l.level == LogLevel::Error) lines.push_back(l.text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "(540.0, 960.0, 0.0)");
  EXPECT_EQ(lines[1], "\n(0.50, 0.50, 0.00)");
}

}  // namespace
}  // namespace tl::test
