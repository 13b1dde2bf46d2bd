/*
 * Holds the game's links to outside services in one static record that the functions here reach
 * through State(). Install, SetAdManager and SetRaceReplay fill separate parts of it, so they can
 * be called in any order, and Clear resets them all. Nothing here takes a lock.
 */
#include "game/core/Services.h"

#include "engine/replay/ReplayLog.h"

#include "game/core/ComponentLink.h"

namespace tl {
namespace {
struct Held {
  std::shared_ptr<analytics::EventAnalytics> events;
  std::shared_ptr<analytics::ProgressionAnalytics> progression;
  std::shared_ptr<analytics::CrashReporter> crashes;
  ComponentLink<AdManagerLink> adManager;
  std::function<bool()> replayAvailable;
  std::function<void()> playReplay;
};
// Built on the first call, so it is ready however early a caller comes.
Held& State() {
  static Held h;
  return h;
}
}  // namespace

void Services::Install(std::shared_ptr<analytics::EventAnalytics> events,
                       std::shared_ptr<analytics::ProgressionAnalytics> progression,
                       std::shared_ptr<analytics::CrashReporter> crashes) {
  // Replaces the three analytics services; the ad manager and the replay functions stay.
  Held& h = State();
  h.events = std::move(events);
  h.progression = std::move(progression);
  h.crashes = std::move(crashes);
}

void Services::Clear() { State() = Held{}; }

void Services::SetRaceReplay(std::function<bool()> available, std::function<void()> play) {
  State().replayAvailable = std::move(available);
  State().playReplay = std::move(play);
}
bool Services::raceReplayAvailable() {
  const auto& a = State().replayAvailable;
  // The live answer goes through the replay log, so the result can differ from what the function
  // itself said.
  return ReplayLog::Answer(Question::ReplayAvailable, a && a() ? 1 : 0) != 0;
}
void Services::PlayRaceReplay() {
  // The second test is needed because a logged yes may come with no play function set, and calling
  // an empty std::function throws.
  if (raceReplayAvailable() && State().playReplay) State().playReplay();
}

void Services::SetAdManager(Component* owner, AdManagerLink* link) { State().adManager.Set(owner, link); }
AdManagerLink* Services::adManager() { return State().adManager.get(); }

// Returns a reference to the held pointer itself, so Install or Clear changes what it shows; copy
// it to keep the service alive.
const std::shared_ptr<analytics::EventAnalytics>& Services::events() { return State().events; }
const std::shared_ptr<analytics::ProgressionAnalytics>& Services::progression() {
  return State().progression;
}
const std::shared_ptr<analytics::CrashReporter>& Services::crashes() { return State().crashes; }

}  // namespace tl
