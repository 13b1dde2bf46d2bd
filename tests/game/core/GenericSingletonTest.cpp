/*
 * Exercises how a component type with one shared instance is found, made, kept across scenes and
 * replaced, using a tiny component registered for the purpose. Instance() finds or makes the
 * object, while Existing() only looks, so the checks use the latter when a call must not create
 * anything. Surplus copies and destroyed objects go when a frame runs, so tests tick once before
 * looking.
 */
#include "game/core/GenericSingletonClass.h"

#include <gtest/gtest.h>

#include "engine/scenes/SceneLoader.h"
#include "engine/scenes/SceneManager.h"
#include "game/core/SplashManager.h"
#include "tests/game/core/CoreFixture.h"
#include "tests/support/Json.h"

namespace tl::test {

struct Beacon : GenericSingletonClass<Beacon> {
  int tag = 0;
  static void Reflect(TypeBuilder<Beacon>& t) { t.Field("tag", &Beacon::tag); }
};

namespace {

struct SingletonTest : test::CoreFixture {
  void SetUp() override {
    CoreFixture::SetUp();
    // Scene data can name the type only after this, as the Lighthouse JSON does.
    Register<Beacon>("Beacon");
    ASSERT_TRUE(SceneManager::LoadSceneNow("TestTrack"));
  }
};

TEST_F(SingletonTest, FindsTheOneInTheScene) {
  SceneLoader::Spawn(
      tl::test::ParseJson(R"([{"name": "Lighthouse", "components": [{"type": "Beacon", "tag": 7}]}])"),
      "fixture");
  EXPECT_EQ(Beacon::Instance().tag, 7);
  // A made instance would be called "Beacon", so this name proves that the spawned one was found.
  EXPECT_EQ(Beacon::Instance().gameObject().name, "Lighthouse");
}

TEST_F(SingletonTest, CreatesOneNamedAfterTheTypeAndKeepsItAcrossLoads) {
  ASSERT_EQ(GameObject::Find("Beacon"), nullptr);
  Beacon& made = Beacon::Instance();
  EXPECT_EQ(made.gameObject().name, "Beacon");
  EXPECT_EQ(&Beacon::Instance(), &made);
  ASSERT_TRUE(SceneManager::LoadSceneNow("Garage"));
  ASSERT_NE(Beacon::Existing(), nullptr);
  EXPECT_EQ(Beacon::Existing(), &made);
}

TEST_F(SingletonTest, LaterCopiesDestroyTheirOwnObject) {
  Beacon& first = Beacon::Instance();
  GameObject* second = GameObject::Create("Second");
  second->AddComponent<Beacon>();
  GameObject* third = Instantiate(first.gameObject());
  // Refs turn false once their object is destroyed; the raw pointers could not be tested after the
  // tick.
  Ref<GameObject> secondRef(second), thirdRef(third);
  Frames(1);
  EXPECT_FALSE(secondRef);
  EXPECT_FALSE(thirdRef);
  EXPECT_EQ(&Beacon::Instance(), &first);
}

TEST_F(SingletonTest, ADestroyedInstanceCountsAsNone) {
  Beacon& first = Beacon::Instance();
  Destroy(&first.gameObject());
  Frames(1);
  EXPECT_EQ(Beacon::Existing(), nullptr);
  Beacon& next = Beacon::Instance();
  EXPECT_EQ(next.gameObject().name, "Beacon");
  EXPECT_EQ(Beacon::Existing(), &next);
}

TEST_F(SingletonTest, SplashManagerIsMadeWhereThereIsNone) {
  SplashManager& splash = SplashManager::Instance();
  EXPECT_EQ(splash.gameObject().name, "SplashManager");
  EXPECT_EQ(splash.waitSec, 3.0f);
  EXPECT_FALSE(splash.analyticsLoaded());
}

}  // namespace
}  // namespace tl::test
