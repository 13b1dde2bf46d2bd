#pragma once
// A list of clips held by a scene object, so scene data can hand a whole list to
// SoundManager.RandomSoundEffect (an event-list call takes one object, never an array).
#include <memory>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/objects/Component.h"

namespace tl {

template <typename T>
class TypeBuilder;

/// The clips one randomised effect picks from (UI clicks, coin ticks).
class SoundClips : public Component {
 public:
  std::vector<std::shared_ptr<AudioClip>> clips;  // by content path, e.g. "sounds/ui_click.wav"

  static void Reflect(TypeBuilder<SoundClips>& t);
};

}  // namespace tl
