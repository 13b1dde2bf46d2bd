#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/render/Render.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace {

struct MaterialTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterRenderTypes();
    std::string pattern = (std::filesystem::temp_directory_path() / "tl_render_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    oldRoot = Assets::Root();
    Assets::SetRoot(root);
    Write(
        "materials/tunnel.json",
        R"({"color": "#808080", "textures": {"_MainTex": {"path": "textures/wall.png", "scale": [2, 1]}}})");
    Write("materials/car.json", R"({"color": [1, 1, 1], "texture": "textures/car.png"})");
    Write("meshes/body.json", R"({"box": [2, 1, 4]})");
  }
  void TearDown() override {
    Engine::Reset();
    Assets::SetRoot(oldRoot);
    std::filesystem::remove_all(root);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  std::vector<GameObject*> Spawn(const char* json) {
    return SceneLoader::Spawn(tl::test::ParseJson(json), "test");
  }

  std::filesystem::path root, oldRoot;
};

TEST_F(MaterialTest, OwnCopiesLeaveTheSharedMaterialAlone) {
  auto objs = Spawn(R"([
    {"name": "Tunnel", "components": [{"type": "MeshRenderer", "mesh": "meshes/body.json",
                                       "materials": ["materials/car.json", "materials/tunnel.json"]}]},
    {"name": "Car", "components": [{"type": "MeshRenderer", "materials": ["materials/car.json"]}]}])");
  MeshRenderer* tunnel = objs[0]->GetComponent<MeshRenderer>();
  MeshRenderer* car = objs[1]->GetComponent<MeshRenderer>();
  ASSERT_NE(tunnel->mesh, nullptr);
  EXPECT_EQ(tunnel->mesh->triangleCount(), 12u);
  const auto shared = Assets::Load<Material>("materials/car.json");
  const auto sharedTunnel = Assets::Load<Material>("materials/tunnel.json");
  EXPECT_EQ(tunnel->sharedMaterial(), shared.get());
  EXPECT_EQ(car->sharedMaterial(), shared.get());

  // Tint the car: only its own copy changes.
  car->material().color = {1, 0, 0, 1};
  EXPECT_EQ(shared->color, glm::vec4(1));
  EXPECT_EQ(car->sharedMaterial()->color, glm::vec4(1, 0, 0, 1));
  EXPECT_TRUE(car->ownsMaterial(0));
  EXPECT_EQ(&car->material(), &car->material());  // made once
  EXPECT_EQ(car->material().GetTexture(), "textures/car.png");

  // Scroll the tunnel wall through its own copies, by texture name.
  Material& wall = *tunnel->materials().at(1);
  wall.SetTextureOffset("_MainTex", {7.5f, 0});
  EXPECT_EQ(tunnel->materials().at(1)->GetTextureOffset("_MainTex"), glm::vec2(7.5f, 0));
  EXPECT_EQ(tunnel->materials().at(1)->GetTextureScale("_MainTex"), glm::vec2(2, 1));
  EXPECT_EQ(sharedTunnel->GetTextureOffset("_MainTex"), glm::vec2(0));
  EXPECT_FALSE(car->ownsMaterial(1));
  EXPECT_THROW(tunnel->materials().at(2), std::out_of_range);

  // A copy of the object gets its own copy too.
  GameObject* clone = Instantiate(*objs[1]);
  MeshRenderer* cloneCar = clone->GetComponent<MeshRenderer>();
  EXPECT_EQ(cloneCar->sharedMaterial()->color, glm::vec4(1, 0, 0, 1));
  cloneCar->material().color = {0, 0, 1, 1};
  EXPECT_EQ(car->sharedMaterial()->color, glm::vec4(1, 0, 0, 1));

  // Putting a shared material back in a slot makes the next use copy it again.
  car->sharedMaterials[0] = shared;
  EXPECT_FALSE(car->ownsMaterial(0));
  car->material().color = {0, 1, 0, 1};
  EXPECT_EQ(shared->color, glm::vec4(1));

  // A renderer without materials gets a default own one.
  MeshRenderer* bare = GameObject::Create("Bare")->AddComponent<MeshRenderer>();
  bare->material().color = {0, 0, 0, 1};
  EXPECT_TRUE(bare->ownsMaterial(0));
}

TEST_F(MaterialTest, BadContentIsALoadErrorWithThePlace) {
  Write("materials/bad.json", R"({"color": "#12345z"})");
  Write("materials/typo.json", R"({"colour": "#123456"})");
  Write("meshes/bad.json", R"({"positions": [[0,0,0],[1,0,0],[0,0,1]], "indices": [0, 1, 3]})");
  Write("meshes/none.json", R"({"sphere": 1})");
  Write("meshes/huge.json", R"({"plane": {"subdivisions": 4096}})");
  struct Case {
    const char* json;
    const char* expect;
  } cases[] = {
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "materials": ["materials/bad.json"]}]}])",
       "/color"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "materials": ["materials/typo.json"]}]}])",
       "colour"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "materials": ["materials/missing.json"]}]}])",
       "missing"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "meshes/bad.json"}]}])",
       "past the 3 positions"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "meshes/none.json"}]}])",
       "expected one of"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "meshes/huge.json"}]}])",
       "huge.json at /plane/subdivisions: expected an integer 1…256"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "../outside.json"}]}])",
       "outside.json"},
  };
  for (auto& c : cases) {
    try {
      Spawn(c.json);
      ADD_FAILURE() << c.expect << ": no error";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST_F(MaterialTest, SceneLightingAndLights) {
  EXPECT_FALSE(SceneAtmosphere::Current().fog);
  EXPECT_FLOAT_EQ(SceneAtmosphere::Current().FogFactor(1000), 1);
  auto objs = Spawn(R"([
    {"name": "Look", "components": [{"type": "SceneAtmosphere", "fog": true, "fogMode": "linear",
                                     "fogStartDistance": 100, "fogEndDistance": 300, "fogColor": "#aabbcc"}]},
    {"name": "Sun", "rotation": [50, -30, 0], "components": [{"type": "Light", "lightType": "directional", "intensity": 1.2}]},
    {"name": "Lamp", "active": false, "components": [{"type": "Light", "lightType": "point"}]}])");
  const SceneLighting now = SceneAtmosphere::Current();
  EXPECT_TRUE(now.fog);
  struct Case {
    float d, f;
  } cases[] = {{0, 1}, {100, 1}, {200, 0.5f}, {300, 0}, {900, 0}};
  for (auto c : cases) EXPECT_FLOAT_EQ(now.FogFactor(c.d), c.f) << c.d;
  SceneLighting expo;
  expo.fog = true;
  expo.fogMode = FogMode::Exponential;
  expo.fogDensity = 0.01f;
  EXPECT_NEAR(expo.FogFactor(100), std::exp(-1.0f), 1e-6f);

  ASSERT_EQ(Light::all().size(), 1u);
  EXPECT_FLOAT_EQ(Light::all()[0]->intensity, 1.2f);
  objs[2]->SetActive(true);
  EXPECT_EQ(Light::all().size(), 2u);
  objs[0]->SetActive(false);
  EXPECT_FALSE(SceneAtmosphere::Current().fog);
}

}  // namespace
}  // namespace tl::test
