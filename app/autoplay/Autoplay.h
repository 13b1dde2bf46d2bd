#pragma once
// An autoplay run: the bot plays level after level while this watches the game and
// keeps the report (one record per level played, and a summary). The watching side
// may read any game state; only the bot is limited to what a player sees.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/Ref.h"

namespace tl {

class Bot;
class GameManager1;

struct AutoplayOptions {
  int levels = 1;                    // levels to play, from the saved level on
  bool acceptAds = false;            // the bot takes the rewarded-ad offers
  bool json = false;                 // report as JSON on stdout instead of text lines
  std::filesystem::path reportFile;  // also write the JSON report here
  double levelLimit = 180;           // seconds of game time before a level counts as stuck
};

/// Where a crash of the player's car began.
struct CrashSpot {
  float at = 0;       // flat path units along the track from its start
  float x = 0;        // the car's place across the track, + right
  std::string cause;  // the hard obstacle's name ("Rock", "Barrier"), or "road" (lost the road, pushed away)
};

/// What one level of the run came to.
struct LevelRecord {
  int level = 0;
  std::string scene;
  int track = 0;          // 1-based track inside the scene
  std::string trackFile;  // content path of the track description
  int place = 0;          // 1 = first; 0 when the race did not end
  int cars = 0;           // cars in the race, the player's included
  double raceTime = 0;    // seconds of game time from the first acceleration to the finish
  float lead = 0;         // when the race ended: path units ahead of the best opponent (negative: behind)
  int coinsBefore = 0;    // balance when the level's scene started
  int coinsAfter = 0;     // balance when the race scene was left (rewards in, garage not yet)
  int crashes = 0;
  int crashesUnderAd = 0;  // crashes that began while a full-screen ad covered the screen
  std::vector<CrashSpot> crashSpots;
  int opponentCrashes = 0;                    // crashes of the opponents in the race, all together
  std::vector<CrashSpot> opponentCrashSpots;  // cause "obstacle" (a hard one) or "road"
  int nosUsed = 0;
  int nosLeft = 0;     // boosts left on the player's car when the race ended
  int adsShown = 0;    // full-screen ads from this level's start to the next level's
  std::string result;  // "finished", "failed" or "timeout"
};

class Autoplay {
 public:
  Autoplay(AutoplayOptions options, double frameTime);
  ~Autoplay();

  /// The bot, to install as the input source.
  std::shared_ptr<Bot> bot() const { return bot_; }
  /// Before a frame: the seconds it lasts (the fixed frame time headless, real time in a window).
  void BeginFrame(double seconds);
  /// Watches the game after a frame; false when the run is over (levels played or a level stuck).
  bool AfterFrame();
  /// Prints the last lines and the summary, writes the report file; returns the exit code.
  int Finish();

  const std::vector<LevelRecord>& levels() const { return done_; }
  /// The report as a JSON document: {"levels": [...], "summary": {...}}.
  nlohmann::json Report() const;

 private:
  enum class Phase { None, Racing, Over, Left };
  void Begin(GameManager1& level);
  void Watch(GameManager1& level);
  void Leave();
  void Close();
  void Progress(bool last);

  AutoplayOptions o_;
  double frameTime_;
  std::shared_ptr<Bot> bot_;
  std::vector<LevelRecord> done_;
  LevelRecord cur_;
  Phase phase_ = Phase::None;
  Ref<GameManager1> level_;
  double raceStart_ = -1;
  double clock_ = 0;  // seconds of frame time so far
  double since_ = 0;  // clock_ when the level (or the wait after it) began
  bool crashed_ = false, nos_ = false, ad_ = false, started_ = false;
  std::vector<bool> opponentsCrashed_;  // by spawn index, as last seen
  int left_ = 0;                        // levels whose race scene has been left
  bool stuck_ = false;
  std::chrono::steady_clock::time_point wallStart_, lastFrame_, lastProgress_;
  bool racingFrame_ = false;  // the last frame ran a race (after the first acceleration)
  double raceWall_ = 0;       // wall seconds of racing frames
  double carSeconds_ = 0;     // simulated seconds × cars of racing frames
  bool progress_ = false;     // stderr is a terminal
};

}  // namespace tl
