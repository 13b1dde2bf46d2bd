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

uint64_t KeyOf(const AudioSource& s) { return (uint64_t(s.handle().gen) << 32) | s.handle().index; }

}  // namespace

struct AudioSystem {
  static void Advance(AudioSource& s, double dt) {
    if (!s.Current()) {
      if (s.playing_ || s.paused_) s.ClearState();
      return;
    }
    if (!s.playing_ || s.startFrame_ == Time::frameCount()) return;
    const double rate = s.pitch > 0 ? double(s.pitch) : 0.0;  // NaN counts as 0 too
    s.time_ += dt * rate;
    const double length = s.clip->length();
    if (s.time_ < length) return;
    if (s.loop && length > 0) {
      s.time_ = std::fmod(s.time_, length);
    } else {
      s.ClearState();
    }
  }

  static VoiceState StateOf(const AudioSource& s) {
    VoiceState v;
    if (s.Current() && (s.playing_ || s.paused_)) v.clip = s.playingClip_;
    v.playing = s.isPlaying();
    v.time = s.time_;
    v.rate = (s.pitch > 0 ? s.pitch : 0.0f) * Time::timeScale();
    v.volume = std::clamp(s.volume, 0.0f, 1.0f);
    v.loop = s.loop;
    v.serial = s.serial_;
    return v;
  }

  static void Frame() {
    const double dt = Time::deltaTime();
    std::erase_if(g_sources, [](const Ref<AudioSource>& r) { return !r; });
    for (const Ref<AudioSource>& r : g_sources) {
      AudioSource& s = *r.get();
      Advance(s, dt);
      if (g_backend) g_backend->Sync(KeyOf(s), StateOf(s));
    }
    if (g_backend) g_backend->EndFrame();
  }

  static void Unlist(AudioSource& s) {
    if (!s.listed_) return;
    s.listed_ = false;
    const Handle h = s.handle();
    std::erase_if(g_sources, [h](const Ref<AudioSource>& r) { return r.handle() == h; });
    if (g_backend) g_backend->Release(KeyOf(s));
  }
};

AudioSource::AudioSource(const AudioSource& o)
    : Component(o),
      clip(o.clip),
      pitch(o.pitch),
      volume(o.volume),
      loop(o.loop),
      playOnAwake(o.playOnAwake) {}

AudioSource::~AudioSource() { AudioSystem::Unlist(*this); }

void AudioSource::ClearState() {
  playingClip_.reset();
  time_ = 0;
  playing_ = paused_ = false;
  ++serial_;
}

void AudioSource::Play() {
  if (!isActiveAndEnabled()) {
    if (!warnedInactive_)
      Log::Error("AudioSource on \"{}\": Play ignored, the source is disabled or its object inactive",
                 gameObject().path());
    warnedInactive_ = true;
    return;
  }
  ClearState();
  if (!clip) return;
  playingClip_ = clip;
  playing_ = true;
  startFrame_ = Time::frameCount();
}

void AudioSource::Pause() {
  if (!isPlaying()) return;
  playing_ = false;
  paused_ = true;
}

void AudioSource::UnPause() {
  if (!paused_ || !Current()) return;
  paused_ = false;
  playing_ = true;
  startFrame_ = Time::frameCount();
}

void AudioSource::Stop() {
  if (playingClip_ || playing_ || paused_) ClearState();
}

bool AudioSource::isPlaying() const { return playing_ && Current(); }
bool AudioSource::isPaused() const { return paused_ && Current(); }
float AudioSource::time() const { return Current() ? float(time_) : 0.0f; }

void AudioSource::SetTime(float seconds) {
  if (!Current() || !(playing_ || paused_)) return;
  const double length = clip->length();
  time_ = std::clamp(double(seconds > 0 ? seconds : 0.0f), 0.0, std::max(0.0, length - 1e-6));
  ++serial_;
}

void AudioSource::OnEnable() {
  Audio::Install();
  if (!listed_) {
    listed_ = true;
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
  Engine::OnReset([] {
    g_sources.clear();
    if (g_backend) g_backend->ReleaseAll();
  });
}

void Audio::UseSilent() { g_backend.reset(); }

bool Audio::UseOpenAL() {
  if (g_backend) return true;
  std::string why;
  g_backend = MakeOpenALBackend(why);
  if (!g_backend) Log::Info("Audio: no sound device ({}); playing silently", why);
  return g_backend != nullptr;
}

bool Audio::usingOpenAL() { return g_backend != nullptr; }

void RegisterAudioTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  Register<AudioSource>("AudioSource");
  Assets::RegisterLoader<AudioClip>(
      [](const std::filesystem::path& file) { return AudioClip::LoadFile(file); });
}

}  // namespace tl
