#pragma once
// Haptic feedback: five named feedback types the game asks for, played by one
// back-end the front-end chooses (none by default: headless runs feel nothing).
// Observers see every request, whatever the back-end, for tracing. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

enum class HapticType { Success, Failure, LightImpact, MediumImpact, Selection };

/// "success", "failure", "lightImpact", "mediumImpact", "selection".
std::string_view HapticName(HapticType type);

/// A gamepad rumble: motor strengths 0…1 and how long it lasts.
struct Rumble {
  float lowFrequency = 0;   // the heavy motor
  float highFrequency = 0;  // the light motor
  uint32_t milliseconds = 0;
};

/// The rumble that stands in for each feedback type on a gamepad.
Rumble RumbleFor(HapticType type);

/// Plays feedback somewhere.
class HapticBackend {
 public:
  virtual ~HapticBackend() = default;
  virtual void Play(HapticType type) = 0;
};

/// Records every request and, with a printer, writes one line per request.
class LogHaptics final : public HapticBackend {
 public:
  using Printer = std::function<void(std::string_view line)>;
  explicit LogHaptics(Printer print = {}) : print_(std::move(print)) {}
  void Play(HapticType type) override;
  /// Every request so far, oldest first.
  const std::vector<HapticType>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }

 private:
  Printer print_;
  std::vector<HapticType> calls_;
};

/// What a gamepad offers (the windowed front-end wraps its controller in one).
class RumbleDevice {
 public:
  virtual ~RumbleDevice() = default;
  /// Starts a rumble, replacing one that is running; false when the device cannot.
  virtual bool Play(const Rumble& rumble) = 0;
};

/// Plays feedback as gamepad rumbles through a device it does not own.
class RumbleHaptics final : public HapticBackend {
 public:
  explicit RumbleHaptics(RumbleDevice& device) : device_(device) {}
  void Play(HapticType type) override { device_.Play(RumbleFor(type)); }

 private:
  RumbleDevice& device_;
};

class Haptics {
 public:
  using Observer = std::function<void(HapticType)>;

  /// Plays one feedback on the back-end and tells every observer.
  static void Play(HapticType type);
  /// Chooses the back-end (nullptr: none).
  static void SetBackend(std::shared_ptr<HapticBackend> backend);
  static const std::shared_ptr<HapticBackend>& backend();
  /// Adds an observer that sees every request; returns its id.
  static int AddObserver(Observer observer);
  static void RemoveObserver(int id);
};

}  // namespace tl
