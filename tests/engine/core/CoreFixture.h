/*
 * Gives engine tests a common fixture and a way to check the order of lifecycle calls. Probe
 * components write each hook they receive to the Journal while CoreTest::Frame steps the engine,
 * and a test compares Journal::Take() with the expected sequence.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"

namespace tl::test {

/// A fresh engine per test, quiet log, 60 frames per second.
struct CoreTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    // Comes after the reset, so messages logged by the reset cannot satisfy LoggedError.
    Log::ClearRecent();
  }
  void TearDown() override { Engine::Reset(); }
  static void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) Engine::Tick(1.0 / 60);
  }
  static bool LoggedError(const std::string& part) {
    for (auto& l : Log::Recent())
      if (l.level == LogLevel::Error && l.text.find(part) != std::string::npos) return true;
    return false;
  }
};

/// Writes every lifecycle call to a shared journal as "name.Hook".
struct Journal {
  static std::vector<std::string>& Lines() {
    // One list for the whole process; CoreTest does not empty it, only Take does.
    static std::vector<std::string> l;
    return l;
  }
  static void Add(const std::string& s) { Lines().push_back(s); }
  static std::string Take() {
    std::string out;
    for (auto& s : Lines()) out += (out.empty() ? "" : " ") + s;
    Lines().clear();
    return out;
  }
};

struct Probe : Component {
  // Hooks that run before a test sets this are journalled as "?.Awake" and so on.
  std::string id = "?";
  void Awake() override { Journal::Add(id + ".Awake"); }
  void OnEnable() override { Journal::Add(id + ".OnEnable"); }
  void Start() override { Journal::Add(id + ".Start"); }
  void FixedUpdate() override { Journal::Add(id + ".Fixed"); }
  void Update() override { Journal::Add(id + ".Update"); }
  void OnDisable() override { Journal::Add(id + ".OnDisable"); }
  void OnDestroy() override { Journal::Add(id + ".OnDestroy"); }
};

}  // namespace tl::test
