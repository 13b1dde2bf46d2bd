#pragma once
// Audio sources and the choice of audio back-end.
//
// The engine keeps every source's state (playing, paused, play position) itself,
// the same way on every back-end, so the game and its tests see the same thing
// with or without a sound card; the OpenAL back-end only mirrors that state to
// real voices. Play positions advance once per frame, after LateUpdate, by the
// frame's game time × pitch: a time scale of 0.5 plays at half speed (and half
// pitch) and a time scale of 0 holds every sound, as does the app's pause (the
// voices pause with it). A source that starts during a frame begins to advance on the
// next one. Main thread only.
#include <cstdint>
#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/objects/Component.h"
#include "engine/objects/FreshOnCopy.h"

namespace tl {

template <typename T>
class TypeBuilder;

class AudioSource : public Component {
 public:
  /// The clip to play; assigning another clip stops the source.
  std::shared_ptr<AudioClip> clip;
  /// Playback rate and pitch (1: as recorded; 0 holds the position; negatives count as 0).
  float pitch = 1;
  /// Gain, 0 (silent) … 1 (as recorded).
  float volume = 1;
  /// Wraps at the end of the clip instead of stopping: to its loop start (AudioClip::loopStart).
  bool loop = false;
  /// Plays from the start whenever the source is enabled with its object active.
  bool playOnAwake = true;

  AudioSource() = default;
  AudioSource(const AudioSource&) = default;  // settings only: a copy starts stopped and unlisted
  ~AudioSource() override;

  /// Plays the clip from its start, cutting off what was playing. Needs the source enabled
  /// with its object active and a clip; otherwise nothing plays.
  void Play();
  /// Pauses, keeping the play position.
  void Pause();
  /// Resumes a paused source from its position; does nothing unless paused.
  void UnPause();
  /// Stops and rewinds to 0.
  void Stop();
  /// Playing now (not paused, not stopped, clip unchanged since Play).
  bool isPlaying() const;
  /// Paused by Pause and not yet resumed or stopped.
  bool isPaused() const;
  /// Play position in seconds of the clip (0 when stopped).
  float time() const;
  /// Moves the play position (seconds, clamped into the clip); keeps playing or paused.
  void SetTime(float seconds);

  void OnEnable() override;
  void OnDisable() override;
  static void Reflect(TypeBuilder<AudioSource>& t);

 private:
  friend struct AudioSystem;
  bool Current() const { return rt_.playingClip && rt_.playingClip == clip; }
  void ClearState();

  struct Runtime {
    std::shared_ptr<AudioClip> playingClip;  // the clip the state below belongs to
    double time = 0;
    bool playing = false;
    bool paused = false;
    bool listed = false;
    bool warnedInactive = false;
    long long startFrame = -1;
    uint32_t serial = 0;  // grows on every start, stop and seek; voices resync when it changes
  };
  FreshOnCopy<Runtime> rt_;
};

/// The audio back-end, chosen once by the front-end. Silent is the default.
class Audio {
 public:
  /// No sound; sources keep their state and play positions.
  static void UseSilent();
  /// Real sound through OpenAL; without a sound device, logs one line, stays silent and returns false.
  static bool UseOpenAL();
  /// Held: sources go on as ever but no voice sounds or follows them (frames that run unseen, a
  /// replay seeking); released, the next frame's update brings the voices back where the sources are.
  static void Hold(bool held);
  /// True while OpenAL voices mirror the sources.
  static bool usingOpenAL();
  /// Adds the per-frame audio update (idempotent; the first enabled source calls it).
  static void Install();
};

/// Registers AudioSource and the AudioClip loader (WAV, Ogg) for content paths. Idempotent.
void RegisterAudioTypes();

}  // namespace tl
