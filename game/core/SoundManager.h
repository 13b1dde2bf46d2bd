#pragma once
// The one place the game plays sound effects and music through: two audio
// sources of the scene (effects, music), reached through Instance. One per scene
// that makes sound; it does not survive scene loads.
#include <memory>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/objects/Component.h"

namespace tl {

template <typename T>
class TypeBuilder;

class SoundManager : public Component {
 public:
  /// The sound manager of the current scene; none once its scene is gone.
  static inline Ref<SoundManager> Instance;

  Ref<AudioSource> EffectsSource;
  Ref<AudioSource> MusicSource;
  float LowPitchRange = 0.95f;
  float HighPitchRange = 1.05f;

  void Awake() override;

  /// Plays an effect from its start, cutting off the one before; keeps the effects pitch.
  void Play(std::shared_ptr<AudioClip> clip);
  /// Plays music from its start, replacing the current music (even the same clip).
  void PlayMusic(std::shared_ptr<AudioClip> clip);
  /// Pauses the music, keeping its position.
  void PauseMusic();
  /// Resumes the music from where it was paused.
  void ResumeMusic();
  /// Plays one of the clips, picked at random, at a random pitch in [LowPitchRange, HighPitchRange];
  /// the pitch stays for later effects.
  void RandomSoundEffect(const std::vector<std::shared_ptr<AudioClip>>& clips);
  /// RandomSoundEffect with the clips of the holder's SoundClips; the form scene data binds.
  void RandomSoundEffectFrom(GameObject* holder);

  static void Reflect(TypeBuilder<SoundManager>& t);
};

/// Registers SoundManager, SoundClips and MusicDuck (and the audio types they need). Idempotent.
void RegisterSoundManagerType();

}  // namespace tl
