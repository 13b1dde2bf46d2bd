// Scripted steps against a small world of their own.
#include "app/Script.h"

#include <gtest/gtest.h>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

// An until follows the object it found, and looks again once that is gone or has moved away
// from the path: the panel it waits for is replaced, then renamed, before it shows.
TEST(ScriptUntil, FollowsTheObjectItFoundUntilItIsGoneOrElsewhere) {
  Log::SetEcho(false);
  Engine::Reset();
  Input::SetSource(nullptr);
  auto* canvas = GameObject::Create("Canvas");
  GameObject* panel = GameObject::Create("Panel", &canvas->transform());
  panel->SetActive(false);
  const Script script = Script::Parse(ParseJson(R"([{"until": {"object": "Canvas/Panel",
      "component": "GameObject", "field": "active"}, "is": true, "within": 5}])"),
                                      "until.json");
  int frames = 0;
  GameObject* renamed = nullptr;
  script.Run(
      [&] {
        Engine::Tick(1.0 / 60);
        ++frames;
        if (frames == 3) {  // a new panel takes the old one's place
          Destroy(panel);
          panel = GameObject::Create("Panel", &canvas->transform());
          panel->SetActive(false);
        }
        if (frames == 6) {  // it moves away, shown; another one comes in its place, hidden
          panel->name = "Old";
          panel->SetActive(true);
          renamed = panel;
          panel = GameObject::Create("Panel", &canvas->transform());
          panel->SetActive(false);
        }
        if (frames == 9) panel->SetActive(true);
        return frames < 20;
      },
      nullptr);
  EXPECT_EQ(frames, 9) << "the step ended on the frame the panel at that path showed";
  EXPECT_TRUE(renamed->activeSelf());
  Engine::Reset();
}

}  // namespace
}  // namespace tl::test
