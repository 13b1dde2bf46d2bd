#pragma once
// What a race did, frame by frame, as a replay's marks: the START tap, each crash and NOS
// boost of the player's car, each full-screen ad over the race, the end with its result,
// and every tenth frame a hash of where the race stands. A recording keeps them; a replay
// makes them again and compares, so the first frame that went another way shows.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tl {

class GameManager1;
class GameObject;
class FollowerController;
class PlayerMove;

/// The player's car as the race holds it: its carrier (on the path), the carrier's controller and the car
/// body.
struct PlayerCar {
  GameObject* carrier = nullptr;
  FollowerController* controller = nullptr;
  PlayerMove* body = nullptr;
};
PlayerCar PlayerCarOf(GameManager1& level);

/// A mark's kind ("start", "crash", "nos", "ad", "end", "check") and what follows it.
struct Mark {
  std::string kind;
  std::string rest;
};
Mark ParseMark(std::string_view text);

class RaceWatch {
 public:
  static constexpr int kCheckEvery = 10;  // frames between state hashes
  /// A hash of where the race stands now: the random numbers, the cars, the coins and the finishers.
  static std::uint64_t StateHash();
  /// Marks of the frame that just ran (none outside a race).
  std::vector<std::string> AfterFrame();
  /// The end's record: result, place, cars, race time in milliseconds, coins, crashes.
  const nlohmann::json& result() const { return result_; }

 private:
  long long frames_ = 0;
  bool started_ = false, crashed_ = false, nos_ = false, ad_ = false, ended_ = false;
  int crashes_ = 0;
  double startedAt_ = 0;
  nlohmann::json result_;
};

}  // namespace tl
