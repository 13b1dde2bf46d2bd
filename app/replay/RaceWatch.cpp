/*
 * Turns the race's live state into text marks by comparing its flags with those kept from the call
 * before, so a mark appears on the frame a flag rises. AfterFrame finds the cars through
 * PlayerCarOf and at intervals adds StateHash, while ParseMark splits a mark's text again. The
 * order in which marks are pushed matters, because a replay compares the lists as they stand.
 */
#include "app/replay/RaceWatch.h"

#include <fmt/format.h>

#include <cmath>
#include "app/replay/Bits.h"

#include "engine/frame/Engine.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "game/core/GameConstants.h"
#include "game/race/GameManager1.h"
#include "game/race/PlayerMove.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/FollowerController.h"

namespace tl {
namespace {

// 64-bit FNV-1a, fed low byte first. Order counts, and floats go in by their bits, so even 0 and
// -0 hash differently.
struct Hash {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void Add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  void Add(const glm::vec3& p) {
    for (int i = 0; i < 3; ++i) Add(BitCast<std::uint32_t>(p[i]));
  }
};

}  // namespace

PlayerCar PlayerCarOf(GameManager1& level) {
  PlayerCar car;
  car.carrier = level.Player.get();
  if (!car.carrier) return car;
  car.controller = car.carrier->GetComponent<FollowerController>();
  // With no child the body stays null, so callers test each pointer on its own.
  if (car.carrier->transform().childCount() > 0)
    car.body = car.carrier->transform().GetChild(0).gameObject().GetComponent<PlayerMove>();
  return car;
}

// Splits at the first space only, so the JSON after "end" may hold spaces; "crash" gives an empty
// rest.
Mark ParseMark(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
}

// The order and choice of values are part of every recorded check mark: changing either makes
// older marks differ. A missing car adds nothing.
std::uint64_t RaceWatch::StateHash() {
  Hash h;
  for (std::uint64_t s : Random::state()) h.Add(s);
  if (GameManager1* level = GameManager1::inst.get()) {
    const PlayerCar car = PlayerCarOf(*level);
    if (car.carrier) h.Add(car.carrier->transform().position());
    if (car.body) h.Add(car.body->transform().position());
    for (auto& ai : level->CarsAI)
      if (ai) h.Add(ai->transform().position());
  }
  h.Add(std::uint64_t(Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault)));
  h.Add(std::uint64_t(GameConstants::endPos));
  return h.h;
}

std::vector<std::string> RaceWatch::AfterFrame() {
  std::vector<std::string> marks;
  GameManager1* level = GameManager1::inst.get();
  // Leaves before frames_ is counted, so the check interval runs over frames with a level only.
  if (!level) return marks;
  const PlayerCar car = PlayerCarOf(*level);
  if (car.controller) {
    if (car.controller->onceStarted && !started_) {
      startedAt_ = Time::timeAsDouble();
      marks.push_back("start");
    }
    started_ = car.controller->onceStarted;
    if (car.controller->nos && !nos_) marks.push_back("nos");
    nos_ = car.controller->nos;
  }
  if (car.body) {
    if (car.body->isCrashed && !crashed_) {
      ++crashes_;
      marks.push_back("crash");
    }
    crashed_ = car.body->isCrashed;
  }
  const bool ad = Engine::applicationPaused();
  if (ad && !ad_) marks.push_back("ad");
  ad_ = ad;
  // ended_ is not cleared here, so one watch gives a single end mark.
  if ((GameConstants::gameFinished || GameConstants::gameFailed) && !ended_) {
    ended_ = true;
    const int cars = int(level->Followers.size());
    // A failed race takes last place, the number of cars. A start at 12.5 s and an end at 75.25 s
    // give time_ms 62750.
    result_ = {{"result", GameConstants::gameFinished ? "finished" : "failed"},
               {"place", GameConstants::gameFinished ? level->playerPos : cars},
               {"cars", cars},
               {"time_ms", started_ ? std::llround((Time::timeAsDouble() - startedAt_) * 1000) : 0},
               {"coins", Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault)},
               {"crashes", crashes_}};
    marks.push_back("end " + result_.dump());
  }
  if (++frames_ % kCheckEvery == 0) marks.push_back(fmt::format("check {:016x}", StateHash()));
  return marks;
}

}  // namespace tl
