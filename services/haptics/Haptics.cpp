/*
 * Sends each feedback request first to the current back-end, if one is set, and then to the
 * observers in the order they were added. The back-end, the observer list and the id counter are
 * process-wide and unlocked, so they outlive any single caller. The tables map a type to its log
 * name and to its rumble strengths.
 */
#include "services/haptics/Haptics.h"

#include <algorithm>
#include <utility>

namespace tl {
namespace {

// A function-local static is built on first use, so this works even from another file's static
// initialiser.
std::shared_ptr<HapticBackend>& Backend() {
  static std::shared_ptr<HapticBackend> b;
  return b;
}

struct Watcher {
  int id;
  Haptics::Observer fn;
};
std::vector<Watcher>& Observers() {
  static std::vector<Watcher> o;
  return o;
}
// Ids are not reused after a removal, so an old id cannot remove a newer observer.
int g_nextObserver = 1;

}  // namespace

std::string_view HapticName(HapticType type) {
  switch (type) {
    case HapticType::Success:
      return "success";
    case HapticType::Failure:
      return "failure";
    case HapticType::LightImpact:
      return "lightImpact";
    case HapticType::MediumImpact:
      return "mediumImpact";
    case HapticType::Selection:
      return "selection";
  }
  return "unknown";
}

Rumble RumbleFor(HapticType type) {
  // Short and light for taps, longer and heavier for outcomes; a failure is the heaviest.
  switch (type) {
    case HapticType::Selection:
      return {0.0f, 0.25f, 20};
    case HapticType::LightImpact:
      return {0.2f, 0.35f, 40};
    case HapticType::MediumImpact:
      return {0.45f, 0.5f, 60};
    case HapticType::Success:
      return {0.3f, 0.7f, 150};
    case HapticType::Failure:
      return {0.9f, 0.4f, 300};
  }
  // A value outside the enum gives an all-zero rumble.
  return {};
}

void LogHaptics::Play(HapticType type) {
  calls_.push_back(type);
  if (print_) print_("haptic " + std::string(HapticName(type)));
}

void Haptics::Play(HapticType type) {
  // A copy, so an observer that removes itself (or a back-end swap) cannot pull the list from under us.
  if (auto b = Backend()) b->Play(type);
  // An observer removed during the loop is still called this time; one added waits for the next
  // Play.
  const auto observers = Observers();
  for (const auto& w : observers) w.fn(type);
}

void Haptics::SetBackend(std::shared_ptr<HapticBackend> backend) { Backend() = std::move(backend); }
const std::shared_ptr<HapticBackend>& Haptics::backend() { return Backend(); }

int Haptics::AddObserver(Observer observer) {
  Observers().push_back({g_nextObserver, std::move(observer)});
  return g_nextObserver++;
}

void Haptics::RemoveObserver(int id) {
  std::erase_if(Observers(), [id](const Watcher& w) { return w.id == id; });
}

}  // namespace tl
