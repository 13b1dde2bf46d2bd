#pragma once
// Lowers a scene's music while something covers the game: a panel the scene data lists is shown,
// or a full-screen ad has paused the app. The music comes back up as a short fade once nothing
// covers it. It works on the music source's volume only, so the music keeps its place and the
// sound manager's operations stay as they are.
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/objects/Component.h"
#include "engine/objects/FreshOnCopy.h"

namespace tl {

class GameObject;
template <typename T>
class TypeBuilder;

class MusicDuck : public Component {
 public:
  Ref<AudioSource> music;               // the source it lowers
  std::vector<Ref<GameObject>> panels;  // while any is shown, the music is ducked
  float duckedVolume = 0.35f;           // share of the music's own volume while ducked, 0 … 1
  float fadeSeconds = 0.4f;             // real seconds for a whole fade, down or up

  void Start() override;
  void Update() override;
  void OnApplicationPause(bool paused) override;

  /// Whether a listed panel is shown or the app is paused under an ad.
  bool Covered() const;
  /// The share of its own volume the music plays at now, 0 … 1.
  float level() const { return rt_.level; }

  static void Reflect(TypeBuilder<MusicDuck>& t);

 private:
  void Apply();

  struct Runtime {
    float full = 1;   // the music source's volume from the scene, the level it comes back to
    float level = 1;  // the share of `full` it plays at
    bool paused = false;
    bool started = false;
  };
  FreshOnCopy<Runtime> rt_;
};

}  // namespace tl
