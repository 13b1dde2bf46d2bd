/*
 * Checks how materials, mesh files, draw groups, fog and lights behave once a scene spawned from
 * JSON uses them. The fixture points the global asset root at a temporary folder and fills it with
 * small material and mesh files. A test may add files of its own, then spawns objects that name
 * them, and finally reads the components back or looks for a fragment of the load error. Engine
 * and asset root are process-wide state, so each test resets the one and restores the other, and
 * files must be written before the spawn that loads them.
 */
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
    // mkdtemp creates the folder and writes its final name over the X's in place, so the buffer
    // must be writable and is copied to root only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Read before SetRoot replaces it, so that TearDown can put it back.
    oldRoot = Assets::Root();
    Assets::SetRoot(root);
    // The tunnel uses the long texture form, with a scale of (2, 1) that a copy must keep, and the
    // car the short one. No image files are written: the tests look only at the paths and
    // settings.
    Write(
        "materials/tunnel.json",
        R"({"color": "#808080", "textures": {"_MainTex": {"path": "textures/wall.png", "scale": [2, 1]}}})");
    Write("materials/car.json", R"({"color": [1, 1, 1], "texture": "textures/car.png"})");
    Write("meshes/body.json", R"({"box": [2, 1, 4]})");
  }
  void TearDown() override {
    Engine::Reset();
    // The old root goes back before the folder is deleted, so Assets is not left pointing at a
    // folder that is gone.
    Assets::SetRoot(oldRoot);
    std::filesystem::remove_all(root);
  }
  // Replaces a file of the same name. The stream is a temporary, closed at the end of its
  // statement, so the text is on disk before a following Spawn reads it.
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  // Tests index the result in the order of the JSON array. A LoadError passes through to the
  // caller, which the bad-content tests rely on.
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
  // Six box faces of two triangles each.
  EXPECT_EQ(tunnel->mesh->triangleCount(), 12u);
  // Loading the same path again gives the very object the renderers hold, so comparing pointers
  // shows that they share it.
  const auto shared = Assets::Load<Material>("materials/car.json");
  const auto sharedTunnel = Assets::Load<Material>("materials/tunnel.json");
  EXPECT_EQ(tunnel->sharedMaterial(), shared.get());
  EXPECT_EQ(car->sharedMaterial(), shared.get());

  // Tint the car: only its own copy changes.
  car->material().color = {1, 0, 0, 1};
  EXPECT_EQ(shared->color, glm::vec4(1));
  // sharedMaterial() returns whatever the slot holds now, which after the tint is the car's red
  // copy and no longer the file's material.
  EXPECT_EQ(car->sharedMaterial()->color, glm::vec4(1, 0, 0, 1));
  EXPECT_TRUE(car->ownsMaterial(0));
  EXPECT_EQ(&car->material(), &car->material());  // made once
  EXPECT_EQ(car->material().GetTexture(), "textures/car.png");

  // Scroll the tunnel wall through its own copies, by texture name.
  Material& wall = *tunnel->materials().at(1);
  wall.SetTextureOffset("_MainTex", {7.5f, 0});
  // Read through a second call to materials(), which shows that the copy stays in the renderer
  // between calls.
  EXPECT_EQ(tunnel->materials().at(1)->GetTextureOffset("_MainTex"), glm::vec2(7.5f, 0));
  EXPECT_EQ(tunnel->materials().at(1)->GetTextureScale("_MainTex"), glm::vec2(2, 1));
  EXPECT_EQ(sharedTunnel->GetTextureOffset("_MainTex"), glm::vec2(0));
  // The car has one slot; asking about a slot past the end answers false.
  EXPECT_FALSE(car->ownsMaterial(1));
  EXPECT_THROW(tunnel->materials().at(2), std::out_of_range);

  // A copy of the object gets its own copy too.
  GameObject* clone = Instantiate(*objs[1]);
  MeshRenderer* cloneCar = clone->GetComponent<MeshRenderer>();
  // The clone starts from the tinted colour, not from the white in the file.
  EXPECT_EQ(cloneCar->sharedMaterial()->color, glm::vec4(1, 0, 0, 1));
  cloneCar->material().color = {0, 0, 1, 1};
  EXPECT_EQ(car->sharedMaterial()->color, glm::vec4(1, 0, 0, 1));

  // Putting a shared material back in a slot makes the next use copy it again.
  car->sharedMaterials[0] = shared;
  // Ownership follows what is in the slot. If the car still counted as owner here, the green below
  // would be written into the shared material.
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
  // Three positions allow indices 0 to 2, so 3 is the first one out of range.
  Write("meshes/bad.json", R"({"positions": [[0,0,0],[1,0,0],[0,0,1]], "indices": [0, 1, 3]})");
  Write("meshes/none.json", R"({"sphere": 1})");
  Write("meshes/huge.json", R"({"plane": {"subdivisions": 4096}})");
  // One vertex and one index past the caps, refused before a vertex is built.
  std::string vertices, indices;
  for (size_t i = 0; i <= Mesh::kMaxVertices; ++i) vertices += i ? ",[0,0,0]" : "[0,0,0]";
  for (size_t i = 0; i <= Mesh::kMaxIndices; ++i) indices += i ? ",0" : "0";
  Write("meshes/many-vertices.json", R"({"positions": [)" + vertices + R"(], "indices": []})");
  Write("meshes/many-indices.json", R"({"positions": [[0,0,0]], "indices": [)" + indices + "]}");
  // Strips have a lower cap because each point becomes two vertices: 32768 points already give the
  // 65536 a mesh may have.
  Write("meshes/long-strip.json", R"({"strip": {"points": [)" + vertices + "]}}");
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
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "meshes/many-vertices.json"}]}])",
       "many-vertices.json at /positions: 65537 vertices, more than the 65536 a mesh may have"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "meshes/many-indices.json"}]}])",
       "many-indices.json at /indices: 196609 indices, more than the 196608"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "meshes/long-strip.json"}]}])",
       "long-strip.json at /strip/points: 65537 points, more than the 32768"},
      {R"([{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "../outside.json"}]}])",
       "outside.json"},
  };
  for (auto& c : cases) {
    try {
      Spawn(c.json);
      // Reached only when Spawn returned, that is, when the bad file was accepted.
      ADD_FAILURE() << c.expect << ": no error";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

// Four triangles over six points; the groups are added per case.
std::string GroupedMesh(const std::string& groups) {
  // The index list has 12 entries, the length the group errors are measured against. An empty
  // argument leaves the "groups" key out altogether.
  return R"({"positions": [[0,0,0],[1,0,0],[0,0,1],[1,0,1],[2,0,0],[2,0,1]],
             "indices": [0,2,1, 1,2,3, 1,3,4, 4,3,5])" +
         (groups.empty() ? "" : ", \"groups\": " + groups) + "}";
}

TEST_F(MaterialTest, MeshGroupsDrawWithTheirMaterialSlots) {
  // The groups cover indices 0 to 2, 3 to 8, none, and 9 to 11. The empty one still takes up a
  // place, so the last group belongs to slot 3.
  Write("meshes/grouped.json", GroupedMesh(R"([{"start": 0, "count": 3}, {"start": 3, "count": 6},
                                               {"start": 9, "count": 0}, {"start": 9, "count": 3}])"));
  Write("meshes/whole.json", GroupedMesh(""));
  auto objs = Spawn(R"([
    {"name": "Car", "components": [{"type": "MeshRenderer", "mesh": "meshes/grouped.json",
                                    "materials": ["materials/car.json", "materials/tunnel.json"]}]},
    {"name": "Plain", "components": [{"type": "MeshRenderer", "mesh": "meshes/whole.json",
                                      "materials": ["materials/car.json", "materials/tunnel.json"]}]},
    {"name": "Bare", "components": [{"type": "MeshRenderer", "mesh": "meshes/grouped.json"}]}])");
  const auto car = Assets::Load<Material>("materials/car.json").get();
  const auto tunnel = Assets::Load<Material>("materials/tunnel.json").get();
  MeshRenderer* r = objs[0]->GetComponent<MeshRenderer>();
  ASSERT_EQ(r->mesh->groups.size(), 4u);
  struct Part {
    uint32_t start, count;
    const Material* material;
  };
  auto expectParts = [](MeshRenderer* r, std::vector<Part> want) {
    const auto got = r->parts();
    // A fatal failure leaves only this lambda, which keeps the loop from indexing past the shorter
    // list; the test itself goes on.
    ASSERT_EQ(got.size(), want.size()) << r->gameObject().name;
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(got[k].group.start, want[k].start) << r->gameObject().name << " part " << k;
      EXPECT_EQ(got[k].group.count, want[k].count) << r->gameObject().name << " part " << k;
      EXPECT_EQ(got[k].material, want[k].material) << r->gameObject().name << " part " << k;
    }
  };
  // Slots past the last material take the last one.
  expectParts(r, {{0, 3, car}, {3, 6, tunnel}, {9, 0, tunnel}, {9, 3, tunnel}});
  // Without groups the whole mesh is one part drawn with slot 0, and the second material goes
  // unused.
  expectParts(objs[1]->GetComponent<MeshRenderer>(), {{0, 12, car}});
  // Without materials the parts are still listed, each with a null material.
  expectParts(objs[2]->GetComponent<MeshRenderer>(),
              {{0, 3, nullptr}, {3, 6, nullptr}, {9, 0, nullptr}, {9, 3, nullptr}});

  // A tinted slot shows in its group only (what the race does to opponents' paint).
  r->materials().at(1)->color = {1, 0, 0, 1};
  const auto parts = r->parts();
  // Compares colours, not pointers, because materials() gives the renderer copies of its own.
  EXPECT_EQ(parts[0].material->color, car->color);
  EXPECT_EQ(parts[1].material->color, (Color{1, 0, 0, 1}));
}

TEST_F(MaterialTest, BadMeshGroupsNameTheFile) {
  std::string many = "[";
  // Each group is valid by itself, so only their number, one over the limit, can be refused.
  for (int k = 0; k < 17; ++k) many += std::string(k ? "," : "") + R"({"start": 0, "count": 3})";
  many += "]";
  // In "past", 6 + 9 = 15 runs beyond 12 indices. In "split" the count is fine but the start, 4,
  // is not a multiple of 3. The start in "huge" is 2^32, which would turn into a harmless 0 if it
  // were cut to 32 bits before the check.
  struct Case {
    const char* name;
    std::string groups;
    const char* expect;
  } cases[] = {
      {"past", R"([{"start": 6, "count": 9}])", "past.json: group 0 runs to index 15, past the 12 indices"},
      {"split", R"([{"start": 0, "count": 3}, {"start": 4, "count": 3}])",
       "split.json: group 1: start and count must be multiples of 3"},
      {"odd", R"([{"start": 0, "count": 4}])", "odd.json: group 0: start and count"},
      {"negative", R"([{"start": -3, "count": 3}])", "negative.json at /groups/0/start: expected an index"},
      {"missing", R"([{"start": 0}])", "missing.json at /groups/0/count: expected an index"},
      {"huge", R"([{"start": 4294967296, "count": 3}])", "huge.json at /groups/0/start"},
      {"notlist", R"({"start": 0, "count": 3})", "notlist.json at /groups: expected an array"},
      {"many", many, "many.json at /groups: 17 groups, more than 16"},
  };
  for (auto& c : cases) {
    Write(std::string("meshes/") + c.name + ".json", GroupedMesh(c.groups));
    try {
      // The joined string is a temporary that lives until the full expression ends, so the pointer
      // from c_str() is good throughout the call.
      Spawn(("[{\"name\": \"A\", \"components\": [{\"type\": \"MeshRenderer\", \"mesh\": \"meshes/" +
             std::string(c.name) + ".json\"}]}]")
                .c_str());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST_F(MaterialTest, SceneLightingAndLights) {
  // With no atmosphere in the scene, fog is off and the factor stays 1 at any distance.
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
  // Linear fog is (300 - d) / (300 - 100), held to 0…1: 200 gives 0.5, 0 would give 1.5 and
  // becomes 1, and 900 would give -3 and becomes 0.
  for (auto c : cases) EXPECT_FLOAT_EQ(now.FogFactor(c.d), c.f) << c.d;
  SceneLighting expo;
  expo.fog = true;
  expo.fogMode = FogMode::Exponential;
  expo.fogDensity = 0.01f;
  // Exponential fog is exp(-density * distance), here exp(-0.01 * 100).
  EXPECT_NEAR(expo.FogFactor(100), std::exp(-1.0f), 1e-6f);

  // Only the sun is listed, since the lamp's object starts inactive; activating it below adds it.
  ASSERT_EQ(Light::all().size(), 1u);
  EXPECT_FLOAT_EQ(Light::all()[0]->intensity, 1.2f);
  objs[2]->SetActive(true);
  EXPECT_EQ(Light::all().size(), 2u);
  objs[0]->SetActive(false);
  // Once its object is inactive the atmosphere no longer counts, and the fogless default is back.
  EXPECT_FALSE(SceneAtmosphere::Current().fog);
}

}  // namespace
}  // namespace tl::test
