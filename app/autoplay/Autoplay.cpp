/*
 * Runs a Bot through a number of levels and records how each went. Each frame's time goes to
 * BeginFrame, then AfterFrame updates the record until it returns false, and Finish reports and
 * gives the exit code. A record, cur_, moves through phases: Begin opens it as Racing, Watch turns
 * it Over when the race ends, Leave marks it Left, and Close stores it and returns to None.
 * Crashes, NOS uses and ads are counted by comparing each frame with flags kept from the one
 * before.
 */
#include "app/autoplay/Autoplay.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "app/autoplay/Bot.h"
#include "app/replay/RaceWatch.h"
#include "engine/frame/Engine.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Time.h"
#include "game/core/GameConstants.h"
#include "game/monetisation/AdSdk.h"
#include "game/race/AIFollowerController.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/race/PlayerMove.h"
#include "game/race/Track.h"
#include "game/vehicles/FollowerController.h"
#include "game/vehicles/splineMove.h"

namespace tl {
namespace {

int Coins() { return Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault); }

// User and system time of the process: what the run cost, whatever else the machine does.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::string Line(const LevelRecord& r) {
  std::string place = r.place > 0 ? fmt::format("{}/{}", r.place, r.cars) : "-";
  return fmt::format(
      "level {:>3}  {:<18} track {:>2}  place {:<4} race {:6.1f} s  coins {:>5} -> {:<5}  crashes {}  NOS {} "
      " "
      "ads {}{}",
      r.level, r.scene, r.track, place, r.raceTime, r.coinsBefore, r.coinsAfter, r.crashes, r.nosUsed,
      r.adsShown, r.result == "finished" ? "" : "  " + r.result);
}

nlohmann::json ToJson(const std::vector<CrashSpot>& spots) {
  nlohmann::json out = nlohmann::json::array();
  for (const CrashSpot& c : spots)
    out.push_back({{"at", std::round(double(c.at) * 10) / 10},
                   {"x", std::round(double(c.x) * 100) / 100},
                   {"cause", c.cause}});
  return out;
}

nlohmann::json ToJson(const LevelRecord& r) {
  return {{"level", r.level},
          {"scene", r.scene},
          {"track", r.track},
          {"track_file", r.trackFile},
          {"place", r.place},
          {"cars", r.cars},
          {"race_time", std::round(r.raceTime * 1000) / 1000},
          {"lead", std::round(double(r.lead) * 10) / 10},
          {"coins_before", r.coinsBefore},
          {"coins_after", r.coinsAfter},
          {"crashes", r.crashes},
          {"crashes_under_ad", r.crashesUnderAd},
          {"crash_spots", ToJson(r.crashSpots)},
          {"opponent_crashes", r.opponentCrashes},
          {"opponent_crash_spots", ToJson(r.opponentCrashSpots)},
          {"nos_used", r.nosUsed},
          {"nos_left", r.nosLeft},
          {"ads_shown", r.adsShown},
          {"result", r.result}};
}

// "Barrier" for "Barrier33": the track numbers its pieces.
std::string Kind(std::string name) {
  while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
  return name;
}

// The player's rank key less the best opponent's: how close the race was.
float Lead(const GameManager1& level) {
  // Positive when the player leads: a key of 980 + 20 against a best opponent's 950 + 30 gives 20.
  // Without a player or without opponents it is 0.
  const splineMove* me = level.CarsController ? level.CarsController->playerFollower.get() : nullptr;
  if (!me) return 0;
  float best = -1e9f;
  for (const Ref<splineMove>& s : level.Followers)
    if (s && s.get() != me) best = std::max(best, s->distTravelled + s->carDistance);
  return best > -1e9f ? me->distTravelled + me->carDistance - best : 0;
}

}  // namespace

// Progress is shown only when stderr is a terminal, so a redirected stderr gets no control codes.
Autoplay::Autoplay(AutoplayOptions options, double frameTime)
    : o_(std::move(options)),
      frameTime_(frameTime),
      bot_(std::make_shared<Bot>(BotOptions{o_.acceptAds, frameTime})),
      wallStart_(std::chrono::steady_clock::now()),
      lastFrame_(wallStart_),
      lastProgress_(wallStart_),
      progress_(isatty(STDERR_FILENO) == 1) {}

Autoplay::~Autoplay() = default;

// Must come before AfterFrame, which adds this time to its clock. A slow frame counts as
// maximumDeltaTime at most and a negative one as 0.
void Autoplay::BeginFrame(double seconds) {
  frameTime_ = std::clamp(seconds, 0.0, double(Time::maximumDeltaTime));  // as the engine caps it
  bot_->SetFrameTime(frameTime_);
}

bool Autoplay::AfterFrame() {
  clock_ += frameTime_;
  // Wall time of the frames that ran a race, for the cost of a simulated car-second.
  const auto now = std::chrono::steady_clock::now();
  // racingFrame_ was set at the end of the previous call, so it tells whether the frame just run
  // began in a race. Six cars over a 0.02 s frame add 0.12 car-seconds.
  if (racingFrame_) {
    raceWall_ += std::chrono::duration<double>(now - lastFrame_).count();
    carSeconds_ += frameTime_ * cur_.cars;
  }
  lastFrame_ = now;
  // Full-screen ads count for the level they fall in (interstitials, rewarded, app-open).
  auto* network = AdSdk::simulated();
  const bool ad = network && network->ShowingFullScreen().has_value();
  // Counts as an ad comes up, so one lasting 300 frames counts once. After the race scene is left
  // the record stays open until Close, so ads shown in between go to the level just played.
  if (ad && !ad_ && phase_ != Phase::None) ++cur_.adsShown;
  ad_ = ad;

  GameManager1* level = GameManager1::inst.get();
  // A manager other than the one in level_ starts a new level. An open record is first left and
  // closed, so that Begin does not overwrite it.
  if (level && level != level_.get()) {
    if (phase_ == Phase::Racing || phase_ == Phase::Over) Leave();  // a retry: same scene again
    if (phase_ == Phase::Left) Close();
    if (left_ >= o_.levels) return false;
    Begin(*level);
  } else if (!level && (phase_ == Phase::Racing || phase_ == Phase::Over)) {
    Leave();  // off to the garage
  }
  if (level && phase_ != Phase::Left) Watch(*level);
  // Game time stands still while paused; the guard counts frame time so a paused game is caught too.
  if (clock_ - since_ > o_.levelLimit) {
    // Begin and Leave both restart since_, so a race and the wait after it each get the full
    // limit. Here no race is open: a record still waiting is stored and a new one made to carry
    // the timeout.
    if (phase_ == Phase::None || phase_ == Phase::Left) {
      if (phase_ == Phase::Left) Close();
      cur_ = LevelRecord{};  // stuck between levels: the level that should have started
      cur_.level = Preferences::GetInt(Prefs::Level, Prefs::LevelDefault);
      cur_.scene = SceneManager::activeSceneName();
      cur_.coinsBefore = Coins();
    }
    // Replaces even a result already set, when the game hangs after the race ended. Leave keeps
    // it, as it only fills an empty one, and Finish closes the record.
    cur_.result = "timeout";
    stuck_ = true;
    phase_ = Phase::Over;
    Leave();
    return false;
  }
  // A paused frame (under an ad) simulates no car: it stays out of the cost per car-second.
  racingFrame_ = phase_ == Phase::Racing && started_ && !Engine::applicationPaused();
  Progress(false);
  // The last level ends when its race scene is left: the garage after it is not played.
  return !(phase_ == Phase::Left && left_ >= o_.levels);
}

// Clears the flags of the last level so that its crash or NOS is not carried over. ad_ stays as it
// is, since it follows the screen and not the level.
void Autoplay::Begin(GameManager1& level) {
  level_ = Ref<GameManager1>(level);
  cur_ = LevelRecord{};
  cur_.level = GameConstants::levelNumber;
  cur_.scene = SceneManager::activeSceneName();
  cur_.coinsBefore = Coins();
  phase_ = Phase::Racing;
  since_ = clock_;
  raceStart_ = -1;
  crashed_ = nos_ = started_ = false;
  opponentsCrashed_.clear();
}

void Autoplay::Watch(GameManager1& level) {
  cur_.track = level.m_levelActive + 1;
  if (cur_.trackFile.empty())
    if (const Track* track = level.ActiveTrack()) cur_.trackFile = track->file;
  if (phase_ != Phase::Racing) return;
  cur_.cars = int(level.Followers.size());
  const PlayerCar car = PlayerCarOf(level);
  GameObject* carrier = car.carrier;
  FollowerController* controller = car.controller;
  if (controller) {
    if (controller->onceStarted && !started_) raceStart_ = Time::timeAsDouble();
    started_ = controller->onceStarted;
    // Counts only the change from off to on: a boost held for 100 frames is one use.
    if (controller->nos && !nos_) ++cur_.nosUsed;
    nos_ = controller->nos;
  }
  if (PlayerMove* body = car.body) {
    // Likewise a crash counts once, and again only after isCrashed has gone back to false.
    if (body->isCrashed && !crashed_) {
      ++cur_.crashes;
      if (ad_) ++cur_.crashesUnderAd;  // ad_ is this frame's, set before Watch
      CrashSpot spot;
      spot.x = body->transform().localPosition().x;
      spot.cause = body->tempObstacle ? Kind(body->tempObstacle->name) : "road";
      if (const Track* track = level.ActiveTrack())
        spot.at = track->DistanceAlong(carrier->transform().position());
      cur_.crashSpots.push_back(std::move(spot));
    }
    crashed_ = body->isCrashed;
  }
  // Grows with CarsAI, keeping known flags and adding false for new cars. Flags match cars by
  // index, so the order of CarsAI must hold during a level.
  opponentsCrashed_.resize(level.CarsAI.size(), false);
  for (size_t i = 0; i < level.CarsAI.size(); ++i) {
    const auto* ai = dynamic_cast<const AIFollowerController*>(level.CarsAI[i].get());
    const bool crashed = ai && ai->crashed;
    if (crashed && !opponentsCrashed_[i]) {
      ++cur_.opponentCrashes;
      // The crash has already put the body back on its carrier: the carrier is where it was.
      CrashSpot spot;
      spot.x = ai->posX;
      spot.cause = ai->once ? "obstacle" : "road";
      if (const Track* track = level.ActiveTrack())
        spot.at = track->DistanceAlong(ai->transform().parent()->position());
      cur_.opponentCrashSpots.push_back(std::move(spot));
    }
    opponentsCrashed_[i] = crashed;
  }
  if (GameConstants::gameFinished || GameConstants::gameFailed) {
    // If both flags are set, finished wins. A failed race takes last place: with 6 cars, place 6.
    cur_.result = GameConstants::gameFinished ? "finished" : "failed";
    cur_.place = GameConstants::gameFinished ? level.playerPos : cur_.cars;
    cur_.raceTime = raceStart_ >= 0 ? Time::timeAsDouble() - raceStart_ : 0;
    cur_.lead = Lead(level);
    if (level.carSettings) cur_.nosLeft = level.PlayerCar().remainingNosCount;
    // From the next frame Watch returns before this block, so the figures stay those of the frame
    // in which the end was first seen.
    phase_ = Phase::Over;
  }
}

void Autoplay::Leave() {
  // Read here and not at the finish, so coins gained or spent before the scene is left are
  // included.
  cur_.coinsAfter = Coins();
  if (cur_.result.empty()) cur_.result = "unfinished";
  phase_ = Phase::Left;
  since_ = clock_;
  ++left_;
}

void Autoplay::Close() {
  done_.push_back(cur_);
  if (!o_.json) {
    // Wipes the progress line first, so the level's line does not land on top of it when both go
    // to one terminal.
    Progress(true);
    std::printf("%s\n", Line(cur_).c_str());
    std::fflush(stdout);
  }
  phase_ = Phase::None;
}

void Autoplay::Progress(bool clear) {
  if (!progress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (clear) {
    std::fputs("\r\033[K", stderr);
    return;
  }
  if (now - lastProgress_ < std::chrono::milliseconds(250)) return;
  lastProgress_ = now;
  const double wall = std::chrono::duration<double>(now - wallStart_).count();
  // After the last level left_ + 1 would pass the total, so it is capped. 600 s simulated in 3 s
  // of wall time shows 200x.
  std::fprintf(stderr, "\rlevel %d of %d, %.0fx real time\033[K", std::min(left_ + 1, o_.levels), o_.levels,
               wall > 0 ? clock_ / wall : 0.0);
}

nlohmann::json Autoplay::Report() const {
  nlohmann::json levels = nlohmann::json::array();
  int finished = 0, failed = 0, topThree = 0, timeouts = 0, crashes = 0, crashesUnderAd = 0, nos = 0, ads = 0;
  double race = 0, placeSum = 0;
  for (const LevelRecord& r : done_) {
    levels.push_back(ToJson(r));
    finished += r.result == "finished";
    failed += r.result == "failed";
    timeouts += r.result == "timeout";
    // The result is tested too, because a failed race has its last place recorded, which is 3 or
    // better with few cars.
    topThree += r.result == "finished" && r.place >= 1 && r.place <= 3;
    crashes += r.crashes;
    crashesUnderAd += r.crashesUnderAd;
    nos += r.nosUsed;
    ads += r.adsShown;
    race += r.raceTime;
    placeSum += r.place;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
  const double simulated = clock_;
  // us_per_car_second is in microseconds to one decimal: 0.5 s of wall time over 40000 car-seconds
  // is 0.5 / 40000 * 1e7 = 125, then / 10 = 12.5. Ratios give 0 when their divisor is 0, and
  // coins_end is read now, not from the last record.
  nlohmann::json summary = {
      {"levels", done_.size()},
      {"finished", finished},
      {"failed", failed},
      {"timeouts", timeouts},
      {"top_three", topThree},
      {"mean_place", done_.empty() ? 0.0 : std::round(placeSum / double(done_.size()) * 100) / 100},
      {"crashes", crashes},
      {"crashes_under_ad", crashesUnderAd},
      {"nos_used", nos},
      {"ads_shown", ads},
      {"race_seconds", std::round(race * 1000) / 1000},
      {"simulated_seconds", std::round(simulated * 1000) / 1000},
      {"coins_start", done_.empty() ? 0 : done_.front().coinsBefore},
      {"coins_end", Coins()},
      // Measured, so not part of what a seeded run reproduces.
      {"wall_seconds", std::round(wall * 1000) / 1000},
      {"real_time_factor", wall > 0 ? std::round(simulated / wall) : 0.0},
      {"cpu_seconds", std::round(CpuSeconds() * 1000) / 1000},
      {"cpu_real_time_factor", CpuSeconds() > 0 ? std::round(simulated / CpuSeconds()) : 0.0},
      {"peak_rss_mb", std::round(PeakRssMb() * 10) / 10},
      {"race_wall_seconds", std::round(raceWall_ * 1000) / 1000},
      {"us_per_car_second", carSeconds_ > 0 ? std::round(raceWall_ / carSeconds_ * 1e7) / 10 : 0.0},
  };
  if (stuck_)
    summary["stuck"] = fmt::format("level {} did not finish within {:.0f} s", cur_.level, o_.levelLimit);
  return {{"levels", std::move(levels)}, {"summary", std::move(summary)}};
}

int Autoplay::Finish() {
  // Leave moves an open level to Left, which the next line then closes, so a run cut short still
  // reports its last level.
  if (phase_ == Phase::Racing || phase_ == Phase::Over) Leave();
  if (phase_ == Phase::Left) Close();
  Progress(true);
  const nlohmann::json report = Report();
  const nlohmann::json& s = report["summary"];
  if (o_.json) {
    std::printf("%s\n", report.dump(1).c_str());
  } else {
    std::printf(
        "%d levels: %d finished, %d failed, %d in the top three, mean place %.2f; %.0f s simulated in %.2f s "
        "(%.0fx real time), peak RSS %.1f MB\n",
        s["levels"].get<int>(), s["finished"].get<int>(), s["failed"].get<int>(), s["top_three"].get<int>(),
        s["mean_place"].get<double>(), s["simulated_seconds"].get<double>(), s["wall_seconds"].get<double>(),
        s["real_time_factor"].get<double>(), s["peak_rss_mb"].get<double>());
    // The stuck key exists only when stuck_ is set, so it must be read under this test: operator[]
    // on a const json needs the key to be there.
    if (stuck_) std::printf("FAILED: %s\n", s["stuck"].get<std::string>().c_str());
  }
  std::fflush(stdout);
  // Written in both output modes. A failure here returns 1 ahead of the codes for stuck or short
  // runs.
  if (!o_.reportFile.empty()) {
    std::ofstream out(o_.reportFile, std::ios::binary | std::ios::trunc);
    out << report.dump(1) << "\n";
    if (!out) {
      std::fprintf(stderr, "turbolanes: cannot write the report to %s\n", o_.reportFile.c_str());
      return 1;
    }
  }
  // Tested before the count, so a stuck run gives 3 even when it is also short of levels; 2 means
  // too few levels were closed, 0 that the number asked for was reached.
  if (stuck_) return 3;
  return int(done_.size()) < o_.levels ? 2 : 0;
}

}  // namespace tl
