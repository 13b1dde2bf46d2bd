/*
 * Plays the game's sounds through two audio sources, one for effects and one for music. Awake
 * claims Instance for the first manager and destroys the object of a later one. The effects share
 * a source, so the clip and pitch set last stay on it. Scene data reaches the manager through the
 * operations Reflect lists, and RegisterSoundManagerType makes the types known.
 */
#include "game/core/SoundManager.h"

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Random.h"
#include "game/core/MusicDuck.h"
#include "game/core/SoundClips.h"

namespace tl {

void SoundManager::Awake() {
  if (!Instance) {
    Instance = this;
  } else if (Instance.get() != this) {
    // Takes the whole object with it, not just this component, and returns before the source check
    // below.
    Destroy(&gameObject());
    return;
  }
  // A reference by object path picks the first source on that object, so the two
  // sources need objects of their own.
  if (EffectsSource && EffectsSource == MusicSource)
    Log::Error(
        "SoundManager on \"{}\": EffectsSource and MusicSource are the same audio source, so effects "
        "cut off the music; put each source on its own object",
        gameObject().path());
}

void SoundManager::Play(std::shared_ptr<AudioClip> clip) {
  // The clip is set first because Play takes no clip and starts the one on the source.
  EffectsSource->clip = std::move(clip);
  EffectsSource->Play();
}

void SoundManager::PlayMusic(std::shared_ptr<AudioClip> clip) {
  MusicSource->clip = std::move(clip);
  MusicSource->Play();
}

void SoundManager::PauseMusic() { MusicSource->Pause(); }

void SoundManager::ResumeMusic() { MusicSource->UnPause(); }

void SoundManager::RandomSoundEffect(const std::vector<std::shared_ptr<AudioClip>>& clips) {
  if (clips.empty()) {
    // Nothing to pick from: leave the effect and its pitch as they are.
    Log::Error("SoundManager.RandomSoundEffect: no clips given; pass at least one");
    return;
  }
  // With three clips this is Range(0, 3) and the usable positions are 0 to 2; at() below checks
  // the result.
  const int index = Random::Range(0, int(clips.size()));
  EffectsSource->pitch = Random::Range(LowPitchRange, HighPitchRange);
  EffectsSource->clip = clips.at(size_t(index));
  EffectsSource->Play();
}

void SoundManager::RandomSoundEffectFrom(GameObject* holder) {
  // A missing holder and one without SoundClips end in the same error, and nothing plays. An empty
  // list passes here and is reported by RandomSoundEffect.
  const SoundClips* list = holder ? holder->GetComponent<SoundClips>() : nullptr;
  if (!list) {
    Log::Error(
        "SoundManager.RandomSoundEffect: {} holds no SoundClips; bind an object with a SoundClips list",
        holder ? "\"" + holder->path() + "\"" : std::string("the argument (none)"));
    return;
  }
  RandomSoundEffect(list->clips);
}

void SoundClips::Reflect(TypeBuilder<SoundClips>& t) { t.Field("clips", &SoundClips::clips); }

// These strings are the names scene data uses. "RandomSoundEffect" is bound to
// RandomSoundEffectFrom, since an event call can pass an object but not a list.
void SoundManager::Reflect(TypeBuilder<SoundManager>& t) {
  t.Field("EffectsSource", &SoundManager::EffectsSource)
      .Field("MusicSource", &SoundManager::MusicSource)
      .Field("LowPitchRange", &SoundManager::LowPitchRange)
      .Field("HighPitchRange", &SoundManager::HighPitchRange)
      .Op("PauseMusic", &SoundManager::PauseMusic)
      .Op("ResumeMusic", &SoundManager::ResumeMusic)
      .Op("RandomSoundEffect", &SoundManager::RandomSoundEffectFrom);
}

void RegisterSoundManagerType() {
  RegisterOnce([] {
    RegisterAudioTypes();
    Register<SoundManager>("SoundManager");
    Register<SoundClips>("SoundClips");
    Register<MusicDuck>("MusicDuck");
  });
}

}  // namespace tl
