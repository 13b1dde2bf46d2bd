// What stands between the camera and the player's car fades: the line-of-sight rule on its own,
// and the component fading an opponent and a piece of scenery in the way (an opponent's label
// with it) while leaving what stands aside, then bringing them back once the way is clear.
#include "game/race/ClearView.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/camera/Camera.h"
#include "engine/render/Render.h"
#include "engine/ui/TextLabel3D.h"
#include "game/race/RaceOpponent.h"
#include "tests/game/race/PlayerFixture.h"

namespace tl::test {
namespace {

struct SightCase {
  const char* name;
  glm::vec3 lo, hi;
  bool blocks;
  friend void PrintTo(const SightCase& c, std::ostream* os) { *os << c.name; }
};

class SightTest : public ::testing::TestWithParam<SightCase> {};

// From (0, 3, -8) to a car at the origin, within 0.5 of the line, up to 2 short of the car.
TEST_P(SightTest, Box) {
  const SightCase& c = GetParam();
  EXPECT_EQ(sight::Blocks({0, 3, -8}, {0, 0, 0}, c.lo, c.hi, 0.5f, 2), c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Rules, SightTest,
                         ::testing::Values(SightCase{"Across", {-1, 0, -5}, {1, 3, -3}, true},
                                           SightCase{"BesideTheLine", {1.2f, 0, -5}, {3, 3, -3}, false},
                                           SightCase{"WithinTheRadius", {0.4f, 0, -5}, {3, 3, -3}, true},
                                           SightCase{"BelowTheLine", {-1, -2, -5}, {1, 0, -3}, false},
                                           SightCase{
                                               "RightBesideTheCar", {-1, 0, -1.2f}, {1, 1, -0.4f}, false},
                                           SightCase{"BehindTheCar", {-1, 0, 2}, {1, 3, 4}, false},
                                           SightCase{"BehindTheLens", {-1, 0, -12}, {1, 5, -10}, false},
                                           SightCase{"AroundTheLens", {-1, 2, -9}, {1, 4, -7}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClearViewTest : PlayerFixture {
  ClearView* view = nullptr;
  GameObject* eye = nullptr;

  void SetUp() override {
    PlayerFixture::SetUp();
    Road();
    MakeCar();
    // The shown track's scenery, and the lens behind and above the car.
    GameObject* levels = GameObject::Create("Levels");
    GameObject* track = GameObject::Create("Track1", &levels->transform());
    GameObject::Create("Scenery", &track->transform());
    gm->Levels = levels;
    gm->m_levelActive = 0;
    eye = GameObject::Create("Main Camera");
    eye->tag = "MainCamera";
    eye->AddComponent<Camera>();
    eye->transform().SetPosition({0, 3, -8});
    view = eye->AddComponent<ClearView>();
  }

  // A 1 × 2 × 1 block drawn at p.
  static GameObject* Block(const std::string& name, Transform* parent, glm::vec3 p) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform().SetPosition(p);
    auto* r = o->AddComponent<MeshRenderer>();
    r->mesh = std::make_shared<Mesh>(Mesh::Box({1, 2, 1}));
    return o;
  }
  GameObject* Scenery(const std::string& name, glm::vec3 p) {
    return Block(name, gm->Levels->transform().Find("Track1/Scenery"), p);
  }
  GameObject* Opponent(const std::string& name, glm::vec3 p) {
    GameObject* o = Block(name, nullptr, p);
    gm->CarsAI.emplace_back(o->AddComponent<RaceOpponent>());
    GameObject::Create("Label", &o->transform())->AddComponent<TextLabel3D>()->text = "2nd";
    return o;
  }
  static float Drawn(const GameObject* o) { return o->GetComponent<MeshRenderer>()->fade; }
};

TEST_F(ClearViewTest, WhatStandsInTheWayFadesAndComesBackOnceItHasPassed) {
  GameObject* cactus = Scenery("Cactus", {0, 1, -5});
  GameObject* palm = Scenery("Palm", {6, 1, -5});
  GameObject* opponent = Opponent("Opponent", {0.3f, 0.5f, -4});
  GameObject* aside = Opponent("Aside", {-3, 0.5f, -4});
  Run(0.3);
  EXPECT_FLOAT_EQ(Drawn(cactus), view->fadedOpacity);
  EXPECT_FLOAT_EQ(Drawn(opponent), view->fadedOpacity);
  EXPECT_FLOAT_EQ(opponent->transform().Find("Label")->gameObject().GetComponent<TextLabel3D>()->fade,
                  view->fadedOpacity);
  EXPECT_FLOAT_EQ(Drawn(palm), 1);
  EXPECT_FLOAT_EQ(Drawn(aside), 1);
  EXPECT_FLOAT_EQ(view->OpacityOf(*cactus), view->fadedOpacity);

  // The opponent drives on past the car: it comes back over the fade time, not at once.
  opponent->transform().SetPosition({0.3f, 0.5f, 12});
  Frames(2);
  EXPECT_GT(Drawn(opponent), view->fadedOpacity);
  EXPECT_LT(Drawn(opponent), 1);
  Run(0.3);
  EXPECT_FLOAT_EQ(Drawn(opponent), 1);
  EXPECT_FLOAT_EQ(Drawn(cactus), view->fadedOpacity);

  // While the car is not drawn (rewinding in a reset) nothing needs to make way.
  model->SetActive(false);
  Run(0.3);
  EXPECT_FLOAT_EQ(Drawn(cactus), 1);
}

}  // namespace
}  // namespace tl::test
