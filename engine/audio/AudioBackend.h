#pragma once
// Engine-internal (audio module): what a back-end that makes real sound is told each frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/audio/AudioClip.h"

namespace tl {

/// One source's state as the engine computed it this frame.
struct VoiceState {
  std::shared_ptr<AudioClip> clip;  // none when stopped
  bool playing = false;             // false when paused or stopped
  double time = 0;                  // play position, seconds of the clip
  float rate = 1;                   // pitch × time scale
  float volume = 1;
  bool loop = false;
  uint32_t serial = 0;  // changes on every start, stop and seek
};

/// What a real voice is doing (for tests of a back-end).
struct VoiceProbe {
  const AudioClip* clip = nullptr;
  bool playing = false, paused = false, loop = false;
  float offset = 0, pitch = 1, gain = 1;  // seconds, rate, 0…1
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  /// Mirrors one source (key: its handle) to a voice.
  virtual void Sync(uint64_t key, const VoiceState& state) = 0;
  /// Frees the voice of a source that is gone or disabled.
  virtual void Release(uint64_t key) = 0;
  /// Frees every voice (engine reset).
  virtual void ReleaseAll() = 0;
  /// After all sources synced this frame.
  virtual void EndFrame() {}
  /// The voice of a source, if it has one.
  virtual std::optional<VoiceProbe> Probe(uint64_t key) const = 0;
};

/// The OpenAL back-end, or none with the reason when no device opens.
std::unique_ptr<AudioBackend> MakeOpenALBackend(std::string& whyNot);
/// Makes `backend` the one the sources are mirrored to (tests record with their own); null is silent.
void UseAudioBackend(std::unique_ptr<AudioBackend> backend);

}  // namespace tl
