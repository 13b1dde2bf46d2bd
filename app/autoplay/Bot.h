#pragma once
// The autoplay bot: plays the game as a person would, through the input source alone.
// It looks at what is on the screen (buttons where they are drawn, their labels, the
// HUD) and at the road ahead of its own car (ray casts along the visible road), and
// answers with the pointer: taps on buttons, a hold to accelerate, "Mouse X" drags to
// steer. It never calls a game operation and reads no state a player could not see:
// labels and what is shown, its own car's place on the road, the road's width and
// centre line, and whether an ad covers the screen.
#include <glm/glm.hpp>

#include <array>
#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "engine/objects/Ref.h"

namespace tl {

class GameObject;
class Transform;

struct BotOptions {
  bool acceptAds = false;       // tap the offers paid by a rewarded ad
  double frameTime = 1.0 / 60;  // seconds per frame, the bot's own clock (see SetFrameTime)
};

class Bot final : public InputSource {
 public:
  explicit Bot(BotOptions options);

  /// Looks at the screen and answers with this frame's pointer and "Mouse X".
  void Poll(InputFrame& frame) override;

  /// Seconds of the bot's own clock (the frame times it has seen).
  double clock() const { return clock_; }
  /// The seconds the coming frame lasts (real time when the bot plays in a window).
  void SetFrameTime(double seconds) { o_.frameTime = seconds; }

 private:
  // A tap is three frames: up, down and up again over the same pixel.
  struct Tap {
    glm::vec2 at{0};
    int frame = 0;
  };

  void Decide(InputFrame& f);
  void Race(InputFrame& f);
  void Rewards(InputFrame& f);
  void Garage(InputFrame& f);
  bool TapButton(GameObject* button);
  bool Visible(GameObject* o) const;
  GameObject* Seen(const char* path);
  void ResolvePathAhead();
  float ClearAhead(Transform& carrier, float x) const;
  bool StraightAhead(const glm::vec3& at, const glm::vec3& forward);

  BotOptions o_;
  double clock_ = 0;
  std::string scene_;
  // An object path looked up in this scene; `key` is the text the caller passed, so the
  // same literal is found again by address before its text is compared.
  struct SeenObject {
    const char* key;
    std::string path;
    Ref<GameObject> object;
  };
  std::vector<SeenObject> seen_;
  Tap tap_;
  bool tapping_ = false;
  glm::vec2 holdAt_{540, 700};  // a pixel of open screen for the race hold (on a 1080 × 1920 screen)

  // race
  Ref<GameObject> car_;          // the player's car body, found under the carrier
  std::vector<glm::vec3> road_;  // the visible road's centre points
  size_t roadIndex_ = 0;
  bool started_ = false;
  float targetX_ = 0;
  float lastX_ = 0;
  int laneFrame_ = 0;
  double nosAt_ = -100;  // clock of the last NOS tap
  bool nosAdAsked_ = false;

  // screens
  double panelSince_ = -1;  // clock when the level-complete panel showed
  double quietSince_ = 0;   // clock of the last tap or ad on this screen
  bool doubleTaken_ = false, cashTaken_ = false;
  int claimTaps_ = 0;      // taps on the prize box's claim on this screen
  double claimAt_ = -100;  // clock of the last of them
  double lastTapAt_ = -100;
  std::array<bool, 3> refused_{};  // upgrade rows whose press took no coins this visit
  int lastRow_ = -1;               // the upgrade row pressed last, if any
  int coinsAtTap_ = 0;             // the balance shown when it was pressed
};

}  // namespace tl
