#include "game/core/MusicDuck.h"

#include <algorithm>

#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"

namespace tl {

void MusicDuck::Start() {
  if (music) rt_.full = music->volume;
  rt_.started = true;
  rt_.level = Covered() ? std::clamp(duckedVolume, 0.0f, 1.0f) : 1.0f;
  Apply();
}

bool MusicDuck::Covered() const {
  if (rt_.paused) return true;
  return std::any_of(panels.begin(), panels.end(),
                     [](const Ref<GameObject>& p) { return p && p->activeInHierarchy(); });
}

void MusicDuck::Update() {
  // Real time: the exit panel stops game time, and the fade must still run.
  const float target = Covered() ? std::clamp(duckedVolume, 0.0f, 1.0f) : 1.0f;
  const float step = fadeSeconds > 0 ? Time::unscaledDeltaTime() / fadeSeconds : 1.0f;
  rt_.level = rt_.level < target ? std::min(target, rt_.level + step) : std::max(target, rt_.level - step);
  Apply();
}

void MusicDuck::OnApplicationPause(bool paused) {
  rt_.paused = paused;
  // No frame runs under the ad: the music is down at once, so it comes back low and fades up.
  if (paused && rt_.started) {
    rt_.level = std::min(rt_.level, std::clamp(duckedVolume, 0.0f, 1.0f));
    Apply();
  }
}

void MusicDuck::Apply() {
  if (music) music->volume = rt_.full * rt_.level;
}

void MusicDuck::Reflect(TypeBuilder<MusicDuck>& t) {
  t.Field("music", &MusicDuck::music)
      .Field("panels", &MusicDuck::panels)
      .Field("duckedVolume", &MusicDuck::duckedVolume)
      .Field("fadeSeconds", &MusicDuck::fadeSeconds);
}

}  // namespace tl
