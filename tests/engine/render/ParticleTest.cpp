#include <gtest/gtest.h>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace {

constexpr double kFrame = 1.0 / 60;

struct ParticleTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterRenderTypes();
  }
  void TearDown() override { Engine::Reset(); }
  ParticleEffect* Effect(const char* settings) {
    std::string json =
        std::string(R"([{"name": "Fx", "components": [{"type": "ParticleEffect", )") + settings + "}]}]";
    return SceneLoader::Spawn(tl::test::ParseJson(json), "fx")[0]->GetComponent<ParticleEffect>();
  }
  void Seconds(double s) {
    for (int i = 0; i < int(s * 60 + 0.5); ++i) Engine::Tick(kFrame);
  }
};

TEST_F(ParticleTest, PlayEmitsStopLetsParticlesRunOut) {
  ParticleEffect* fx = Effect(R"("playOnAwake": false, "emissionRate": 20, "startLifetime": 0.5)");
  Seconds(1);
  EXPECT_FALSE(fx->isPlaying());
  EXPECT_EQ(fx->particleCount(), 0u);

  fx->Play();
  EXPECT_TRUE(fx->isPlaying());
  Seconds(1);
  // 20 per second living 0.5 s: about 10 alive at any time.
  EXPECT_NEAR(double(fx->particleCount()), 10, 1);
  for (const Particle& p : fx->particles()) {
    EXPECT_LT(p.age, p.lifetime);
    EXPECT_GT(p.velocity.z, 0);  // the cone points along +Z
  }

  fx->Stop();
  EXPECT_FALSE(fx->isPlaying());
  EXPECT_FALSE(fx->isEmitting());
  EXPECT_TRUE(fx->IsAlive());
  const size_t left = fx->particleCount();
  Seconds(0.1);
  EXPECT_LT(fx->particleCount(), left);
  Seconds(0.5);
  EXPECT_EQ(fx->particleCount(), 0u);
  EXPECT_FALSE(fx->IsAlive());

  // Hiding the object clears it; showing it plays again when playOnAwake is set.
  fx->playOnAwake = true;
  fx->Play();
  Seconds(0.5);
  fx->gameObject().SetActive(false);
  EXPECT_EQ(fx->particleCount(), 0u);
  EXPECT_FALSE(fx->isPlaying());
  fx->gameObject().SetActive(true);
  EXPECT_TRUE(fx->isPlaying());
}

TEST_F(ParticleTest, BurstOnceThenANonLoopingEffectEnds) {
  ParticleEffect* fx = Effect(
      R"("playOnAwake": false, "looping": false, "duration": 1, "emissionRate": 0, "burstCount": 30, "startLifetime": 1.5,
         "shape": "sphere", "maxParticles": 25, "gravityModifier": 1)");
  fx->Play();
  Seconds(0.1);
  EXPECT_EQ(fx->particleCount(), 25u);  // the burst, capped
  const float y0 = fx->particles()[0].velocity.y;
  Seconds(0.5);
  EXPECT_NEAR(fx->particles()[0].velocity.y, y0 - 9.81f * 0.5f, 0.2f);  // gravity pulls them down
  Seconds(0.6);                                                         // the cycle is over: no second burst
  EXPECT_TRUE(fx->isPlaying());                                         // until its particles are gone
  EXPECT_FALSE(fx->isEmitting());
  Seconds(0.5);
  EXPECT_EQ(fx->particleCount(), 0u);
  EXPECT_FALSE(fx->isPlaying());
}

TEST_F(ParticleTest, SameSeedSameParticlesAndPlayReachesChildren) {
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Crash", "components": [{"type": "ParticleEffect", "playOnAwake": false, "burstCount": 5, "randomSeed": 7}],
     "children": [{"name": "Sparks", "components": [{"type": "ParticleEffect", "playOnAwake": false, "burstCount": 5,
                                                   "emissionRate": 0, "randomSeed": 7}]}]}])"),
                                 "fx");
  ParticleEffect* crash = objs[0]->GetComponent<ParticleEffect>();
  ParticleEffect* sparks = GameObject::Find("Crash/Sparks")->GetComponent<ParticleEffect>();
  crash->Play();
  EXPECT_TRUE(sparks->isPlaying());
  Engine::Tick(kFrame);
  ASSERT_GE(crash->particleCount(), 5u);
  ASSERT_EQ(sparks->particleCount(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(crash->particles()[i].velocity, sparks->particles()[i].velocity);

  // Replaying from stopped repeats the sequence.
  const glm::vec3 first = sparks->particles()[0].velocity;
  crash->Stop();
  crash->Clear();
  EXPECT_EQ(sparks->particleCount(), 0u);
  crash->Play();
  Engine::Tick(kFrame);
  EXPECT_EQ(sparks->particles()[0].velocity, first);

  // A copy plays on its own, from settings only.
  GameObject* copy = Instantiate(*objs[0]);
  ParticleEffect* copyFx = copy->GetComponent<ParticleEffect>();
  EXPECT_FALSE(copyFx->isPlaying());
  EXPECT_EQ(copyFx->particleCount(), 0u);
  EXPECT_EQ(copyFx->burstCount, 5);
}

TEST_F(ParticleTest, WorldSpaceParticlesStayBehindAMovingEmitter) {
  ParticleEffect* local = Effect(R"("emissionRate": 0, "burstCount": 1, "startSpeed": 0, "shapeRadius": 0)");
  ParticleEffect* world = Effect(
      R"("emissionRate": 0, "burstCount": 1, "startSpeed": 0, "shapeRadius": 0, "simulationSpace": "world")");
  Engine::Tick(kFrame);
  local->transform().SetPosition({5, 0, 0});
  world->transform().SetPosition({5, 0, 0});
  Engine::Tick(kFrame);
  EXPECT_EQ(local->WorldPosition(local->particles()[0]), glm::vec3(5, 0, 0));
  EXPECT_EQ(world->WorldPosition(world->particles()[0]), glm::vec3(0, 0, 0));

  // Game time drives the simulation: paused time, frozen particles.
  Time::SetTimeScale(0);
  const float age = world->particles()[0].age;
  Engine::Tick(kFrame);
  EXPECT_EQ(world->particles()[0].age, age);
}

TEST_F(ParticleTest, EmissionStopsAtTheCapAndSceneCountsAreBounded) {
  // The highest rate allowed fills the effect in one frame and costs no more after.
  ParticleEffect* fx = Effect(R"("emissionRate": 1000000, "maxParticles": 100, "startLifetime": 100)");
  Seconds(1);
  EXPECT_EQ(fx->particleCount(), 100u);
  fx->Emit(2147483647);
  EXPECT_EQ(fx->particleCount(), 100u);

  struct Case {
    const char* settings;
    const char* expect;
  } cases[] = {
      {R"("emissionRate": 1e11)", "/emissionRate: expected a value 0…1e+06"},
      {R"("maxParticles": 2147483647)", "/maxParticles: expected a value 0…10000"},
      {R"("burstCount": -1)", "/burstCount: expected a value 0…10000"},
  };
  for (const Case& c : cases) {
    try {
      Effect(c.settings);
      ADD_FAILURE() << c.settings << ": no error";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

// Frames nobody reads are simulated on the next read: a moving world-space effect with gravity
// read only now and then ends exactly where one read every frame does, also when its pose is
// set again to the same values in between.
TEST_F(ParticleTest, UnreadFramesCatchUpToTheSameParticles) {
  const char* settings =
      R"("emissionRate": 30, "burstCount": 4, "startLifetime": 0.7, "gravityModifier": 1,
         "simulationSpace": "world", "duration": 1.5, "looping": false, "fadeOut": true)";
  ParticleEffect* watched = Effect(settings);
  ParticleEffect* unread = Effect(settings);
  auto expectSame = [&] {
    ASSERT_EQ(unread->particleCount(), watched->particleCount());
    EXPECT_EQ(unread->isPlaying(), watched->isPlaying());
    for (size_t i = 0; i < watched->particleCount(); ++i) {
      EXPECT_EQ(unread->particles()[i].position, watched->particles()[i].position) << i;
      EXPECT_EQ(unread->particles()[i].color.a, watched->particles()[i].color.a) << i;
    }
  };
  for (int frame = 0; frame < 150; ++frame) {
    if (frame % 40 == 20)  // both moved and turned now and then
      for (ParticleEffect* fx : {watched, unread}) {
        fx->transform().SetPosition({float(frame), 0, 1});
        fx->transform().SetRotation(Euler(0, float(frame), 0));
      }
    else  // set again to where they are, as code holding a parked car there does
      for (ParticleEffect* fx : {watched, unread}) fx->transform().SetPosition(fx->transform().position());
    if (frame == 60)  // settings changed from code count from this frame on
      for (ParticleEffect* fx : {watched, unread}) fx->emissionRate = 80, fx->gravityModifier = -0.5f;
    if (frame == 90) unread->Emit(3), watched->Emit(3);
    Engine::Tick(kFrame);
    watched->particleCount();
    if (frame % 33 == 0) unread->particleCount();
    if (frame == 70) expectSame();  // with particles made before and after the change
  }
  expectSame();
  // Long played out and unread, then played again: the same as one read all along.
  for (int frame = 0; frame < 200; ++frame) {
    Engine::Tick(kFrame);
    watched->particleCount();
  }
  EXPECT_FALSE(watched->isPlaying());
  for (ParticleEffect* fx : {watched, unread}) fx->Play();
  for (int frame = 0; frame < 20; ++frame) Engine::Tick(kFrame);
  EXPECT_GT(watched->particleCount(), 4u);
  expectSame();
}

// Frames owed when an effect is hidden run when it is next used: shown again and emitting by
// hand, it goes on with the random sequence where an effect read every frame does.
TEST_F(ParticleTest, HiddenWithFramesOwedGoesOnWithTheSameRandomSequence) {
  const char* settings =
      R"("playOnAwake": false, "emissionRate": 25, "startLifetime": 0.5, "shape": "sphere")";
  ParticleEffect* watched = Effect(settings);
  ParticleEffect* unread = Effect(settings);
  for (ParticleEffect* fx : {watched, unread}) fx->Play();
  for (int frame = 0; frame < 90; ++frame) {
    if (frame == 40)
      for (ParticleEffect* fx : {watched, unread}) fx->gameObject().SetActive(false);
    if (frame == 50)
      for (ParticleEffect* fx : {watched, unread}) fx->gameObject().SetActive(true);
    if (frame == 75)
      for (ParticleEffect* fx : {watched, unread}) fx->Emit(4);
    Engine::Tick(kFrame);
    watched->particleCount();
  }
  EXPECT_FALSE(watched->isPlaying());
  ASSERT_EQ(watched->particleCount(), 4u);
  ASSERT_EQ(unread->particleCount(), watched->particleCount());
  for (size_t i = 0; i < watched->particleCount(); ++i)
    EXPECT_EQ(unread->particles()[i].velocity, watched->particles()[i].velocity) << i;
}

}  // namespace
}  // namespace tl::test
