/*
 * Keeps the play state of sound sources and mirrors it to an optional back-end. Play, Pause, Stop
 * and SetTime only change a source's own state; once per frame Frame moves the positions on and
 * hands the result to the back-end as a VoiceState. The first source enabled registers that
 * update, and a source is in the shared list from being enabled until it is disabled or destroyed.
 * A serial that grows on every start, stop and seek tells the back-end when its voice must jump.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"

namespace tl {
namespace {

std::vector<Ref<AudioSource>> g_sources;  // enabled sources, in the order they were enabled
std::unique_ptr<AudioBackend> g_backend;  // none: silent

// The generation fills the high half and the index the low half, so gen 2, index 5 gives
// 0x200000005. Handles that share an index but differ in generation never share a voice.
uint64_t KeyOf(const AudioSource& s) { return (uint64_t(s.handle().gen) << 32) | s.handle().index; }

}  // namespace

bool g_held = false;  // voices silent while frames run unseen (a replay seeking)

struct AudioSystem {
  static void Advance(AudioSource& s, double dt) {
    // The clip is a public field, so a swap is noticed only here, by comparing it with the clip
    // that Play recorded.
    if (!s.Current()) {
      if (s.rt_.playing || s.rt_.paused) s.ClearState();
      return;
    }
    if (!s.rt_.playing || s.rt_.startFrame == Time::frameCount()) return;
    const double rate = s.pitch > 0 ? double(s.pitch) : 0.0;  // NaN counts as 0 too
    s.rt_.time += dt * rate;
    const double length = s.clip->length();
    if (s.rt_.time < length) return;
    if (s.loop && length > 0) {
      // Back to the clip's loop start: an intro before it plays once.
      const double start = s.clip->loopStart();
      // Wraps only within the looped part, even when one step spans several loops. With start 2
      // and length 10, a time of 10.5 becomes 2 + fmod(8.5, 8) = 2.5. The serial stays as it is,
      // so a voice that loops by itself is not made to seek.
      s.rt_.time = start + std::fmod(s.rt_.time - start, length - start);
    } else {
      s.ClearState();
    }
  }

  static VoiceState StateOf(const AudioSource& s) {
    VoiceState v;
    // A paused source still passes its clip, so its voice is kept; a null clip means stopped.
    if (s.Current() && (s.rt_.playing || s.rt_.paused)) v.clip = s.rt_.playingClip;
    v.playing = s.isPlaying();
    v.time = s.rt_.time;
    v.rate = (s.pitch > 0 ? s.pitch : 0.0f) * Time::timeScale();
    v.volume = std::clamp(s.volume, 0.0f, 1.0f);
    v.loop = s.loop;
    v.serial = s.rt_.serial;
    return v;
  }

  static void Frame() {
    const double dt = Time::deltaTime();
    // Dead references must go first, since the loop dereferences each one unchecked.
    std::erase_if(g_sources, [](const Ref<AudioSource>& r) { return !r; });
    for (const Ref<AudioSource>& r : g_sources) {
      AudioSource& s = *r.get();
      Advance(s, dt);
      if (g_backend && !g_held) g_backend->Sync(KeyOf(s), StateOf(s));
    }
    if (g_backend && !g_held) g_backend->EndFrame();
  }

  // The app paused: real voices hold where they are; the next frame after the resume
  // syncs them again from the engine's positions, which did not move meanwhile.
  static void HoldVoices(bool paused) {
    if (!paused || !g_backend) return;
    for (const Ref<AudioSource>& r : g_sources) {
      if (!r) continue;
      VoiceState v = StateOf(*r.get());
      v.playing = false;
      g_backend->Sync(KeyOf(*r.get()), v);
    }
  }

  static void Unlist(AudioSource& s) {
    // Makes a second call harmless, as when a disabled source is later destroyed.
    if (!s.rt_.listed) return;
    s.rt_.listed = false;
    const Handle h = s.handle();
    std::erase_if(g_sources, [h](const Ref<AudioSource>& r) { return r.handle() == h; });
    if (g_backend) g_backend->Release(KeyOf(s));
  }
};

AudioSource::~AudioSource() { AudioSystem::Unlist(*this); }

void AudioSource::ClearState() {
  rt_.playingClip.reset();
  rt_.time = 0;
  rt_.playing = rt_.paused = false;
  ++rt_.serial;
}

void AudioSource::Play() {
  if (!isActiveAndEnabled()) {
    if (!rt_.warnedInactive)
      Log::Error("AudioSource on \"{}\": Play ignored, the source is disabled or its object inactive",
                 gameObject().path());
    rt_.warnedInactive = true;
    return;
  }
  // Clearing first changes the serial even when the same clip is played again, which sends the
  // voice back to the start. It also means that Play without a clip stops what was playing.
  ClearState();
  if (!clip) return;
  rt_.playingClip = clip;
  rt_.playing = true;
  rt_.startFrame = Time::frameCount();
}

void AudioSource::Pause() {
  if (!isPlaying()) return;
  rt_.playing = false;
  rt_.paused = true;
}

void AudioSource::UnPause() {
  if (!rt_.paused || !Current()) return;
  rt_.paused = false;
  rt_.playing = true;
  rt_.startFrame = Time::frameCount();
}

void AudioSource::Stop() {
  if (rt_.playingClip || rt_.playing || rt_.paused) ClearState();
}

bool AudioSource::isPlaying() const { return rt_.playing && Current(); }
bool AudioSource::isPaused() const { return rt_.paused && Current(); }
float AudioSource::time() const { return Current() ? float(rt_.time) : 0.0f; }

void AudioSource::SetTime(float seconds) {
  if (!Current() || !(rt_.playing || rt_.paused)) return;
  const double length = clip->length();
  // NaN and negatives become 0, and a position past the end lands just before it: 12 on a
  // 10-second clip gives 9.999999.
  rt_.time = std::clamp(double(seconds > 0 ? seconds : 0.0f), 0.0, std::max(0.0, length - 1e-6));
  // Without this a back-end could take a short jump for tolerable drift and leave the voice where
  // it was.
  ++rt_.serial;
}

void AudioSource::OnEnable() {
  Audio::Install();
  if (!rt_.listed) {
    rt_.listed = true;
    g_sources.emplace_back(this);
  }
  if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
  Stop();
  AudioSystem::Unlist(*this);
}

void AudioSource::Reflect(TypeBuilder<AudioSource>& t) {
  t.Field("clip", &AudioSource::clip)
      .Field("pitch", &AudioSource::pitch)
      .Field("volume", &AudioSource::volume)
      .Field("loop", &AudioSource::loop)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .Op("Play", &AudioSource::Play)
      .Op("Pause", &AudioSource::Pause)
      .Op("UnPause", &AudioSource::UnPause)
      .Op("Stop", &AudioSource::Stop);
}

// ---- back-end choice ------------------------------------------------------------

void Audio::Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  Engine::AddSystem(Stage::AfterLateUpdate, "audio", &AudioSystem::Frame);
  Engine::OnApplicationPause(&AudioSystem::HoldVoices);
  Engine::OnReset([] {
    g_sources.clear();
    if (g_backend) g_backend->ReleaseAll();
  });
}

void Audio::UseSilent() { g_backend.reset(); }

void Audio::Hold(bool held) {
  // Frame stops syncing while held, so the voices are paused once here or they would play on.
  if (held && !g_held) AudioSystem::HoldVoices(true);
  g_held = held;
}
// The sources keep their state, so the next Frame brings a new back-end's voices in at the current
// positions.
void UseAudioBackend(std::unique_ptr<AudioBackend> backend) { g_backend = std::move(backend); }

bool Audio::UseOpenAL() {
  // A back-end that is already set is kept, whichever it is.
  if (g_backend) return true;
  std::string why;
  g_backend = MakeOpenALBackend(why);
  if (!g_backend) Log::Info("Audio: no sound device ({}); playing silently", why);
  return g_backend != nullptr;
}

bool Audio::usingOpenAL() { return g_backend != nullptr; }

void RegisterAudioTypes() {
  RegisterOnce([] {
    Register<AudioSource>("AudioSource");
    Assets::RegisterLoader<AudioClip>(
        [](const std::filesystem::path& file) { return AudioClip::LoadFile(file); });
  });
}

}  // namespace tl
