/*
 * Gives each tween test a freshly reset engine with seeded randomness, a frame stepper driven by
 * fixed time steps, and a component-wise vector comparison.
 */
#pragma once
#include <gtest/gtest.h>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/time/Random.h"
#include "engine/tween/Tween.h"

namespace tl::test {

struct TweenTest : ::testing::Test {
  void SetUp() override {
    tl::Log::SetEcho(false);
    tl::Engine::Reset();
    tl::Random::Seed(7);
    tl::RegisterTweenTypes();
  }
  // Objects left at exit would outlive the handle table (static destruction order).
  void TearDown() override { tl::Engine::Reset(); }
  // By default, 60 ticks make one second at time scale 1.
  static void Frames(int n, double seconds = 1.0 / 60) {
    for (int i = 0; i < n; ++i) tl::Engine::Tick(seconds);
  }
  static tl::GameObject* Object(const char* name = "Target") { return tl::GameObject::Create(name); }
};

// A tolerance of 0 demands exact equality.
inline void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace tl::test
