// Mirrors the engine's audio source state to OpenAL voices. The engine's play
// position is the truth: a voice that drifts from it is moved back to it.
#include <AL/al.h>
#include <AL/alc.h>
#if __has_include(<AL/alext.h>)
#include <AL/alext.h>
#endif
#ifndef AL_LOOP_POINTS_SOFT  // the browser's OpenAL has no extension header (nor the extension)
#define AL_LOOP_POINTS_SOFT 0x2015
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "engine/audio/AudioBackend.h"
#include "engine/log/Log.h"

namespace tl {
namespace {

// Below this the voice is left alone, since each correction jumps the sound.
constexpr double kMaxDrift = 0.1;  // seconds a voice may run off before it is moved back

// Moves a voice to the source's play position. The position is kept inside the clip (one
// at or past its end is refused), and a voice that played to its end is rewound first: the
// browser's OpenAL fails on either.
void Seek(ALuint id, ALint state, const VoiceState& s) {
  if (state == AL_STOPPED) alSourceRewind(id);
  alSourcef(id, AL_SEC_OFFSET,
            float(std::clamp(s.time, 0.0, std::max(0.0, double(s.clip->length()) - 1e-4))));
}

class OpenALBackend final : public AudioBackend {
 public:
  OpenALBackend(ALCdevice* device, ALCcontext* context)
      : device_(device),
        context_(context),
        loopPoints_(alIsExtensionPresent("AL_SOFT_loop_points") == AL_TRUE) {}

  ~OpenALBackend() override {
    // The order matters: OpenAL refuses to delete a buffer still attached to a source, so voices
    // go before buffers. Both need the context current, and it is unset before it is destroyed.
    ReleaseAll();
    for (auto& [clip, b] : buffers_) alDeleteBuffers(1, &b.id);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  void Sync(uint64_t key, const VoiceState& s) override {
    auto it = voices_.find(key);
    if (!s.clip || s.clip->samples() == 0) {
      if (it != voices_.end()) Silence(it->second);
      return;
    }
    if (it == voices_.end()) {
      Voice v;
      alGenSources(1, &v.id);
      if (alGetError() != AL_NO_ERROR) return Warn("cannot make a voice");
      alSourcei(v.id, AL_SOURCE_RELATIVE, AL_TRUE);  // every sound is heard as if at the listener
      it = voices_.emplace(key, v).first;
    }
    Voice& v = it->second;
    if (v.clip != s.clip) {
      alSourceStop(v.id);
      const ALuint buffer = BufferFor(s.clip);
      if (!buffer) return;
      alSourcei(v.id, AL_BUFFER, ALint(buffer));
      v.clip = s.clip;
      v.serial = s.serial - 1;  // forces a seek below
    }
    if (s.volume != v.volume) alSourcef(v.id, AL_GAIN, v.volume = s.volume);
    // A clip with an intro loops on its own only where its buffer knows the loop points; elsewhere the
    // voice stops at the end and is moved to the engine's position, past the intro, a frame later.
    const bool loops = s.loop && (s.clip->loopStartFrame() == 0 || loopPoints_);
    if (loops != v.loop) alSourcei(v.id, AL_LOOPING, (v.loop = loops) ? AL_TRUE : AL_FALSE);

    ALint state = AL_INITIAL;
    alGetSourcei(v.id, AL_SOURCE_STATE, &state);
    if (!s.playing || s.rate <= 0) {
      if (state == AL_PLAYING) alSourcePause(v.id);
      if (v.serial != s.serial) Seek(v.id, state, s);
      v.serial = s.serial;
      return;
    }
    if (s.rate != v.rate) alSourcef(v.id, AL_PITCH, v.rate = s.rate);
    bool seek = v.serial != s.serial || state != AL_PLAYING;
    if (!seek) {
      ALfloat at = 0;
      alGetSourcef(v.id, AL_SEC_OFFSET, &at);
      double drift = std::abs(double(at) - s.time);
      if (s.loop) drift = std::min(drift, double(s.clip->length()) - s.clip->loopStart() - drift);
      seek = drift > kMaxDrift;
    }
    if (seek) Seek(v.id, state, s);
    if (state != AL_PLAYING) alSourcePlay(v.id);
    v.serial = s.serial;
  }

  void Release(uint64_t key) override {
    auto it = voices_.find(key);
    if (it == voices_.end()) return;
    alSourceStop(it->second.id);
    alDeleteSources(1, &it->second.id);
    voices_.erase(it);
  }

  void ReleaseAll() override {
    for (auto& [key, v] : voices_) {
      alSourceStop(v.id);
      alDeleteSources(1, &v.id);
    }
    voices_.clear();
  }

  void EndFrame() override {
    // Buffers of clips nobody holds any more (a voice holds its clip while it has it).
    for (auto it = buffers_.begin(); it != buffers_.end();) {
      // Runs over the weak references only: once the last shared owner lets go, no voice has the
      // buffer attached and it can be deleted.
      if (it->second.clip.expired()) {
        alDeleteBuffers(1, &it->second.id);
        it = buffers_.erase(it);
      } else {
        ++it;
      }
    }
    alGetError();  // errors were reported where they matter; start clean next frame
  }

  // Asks OpenAL for the real state instead of returning the cached Voice fields, except for the
  // clip, which comes from the voice. A key without a voice gives nullopt.
  std::optional<VoiceProbe> Probe(uint64_t key) const override {
    auto it = voices_.find(key);
    if (it == voices_.end()) return std::nullopt;
    const ALuint id = it->second.id;
    VoiceProbe p;
    p.clip = it->second.clip.get();
    ALint state = AL_INITIAL, looping = AL_FALSE;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    alGetSourcei(id, AL_LOOPING, &looping);
    p.playing = state == AL_PLAYING;
    p.paused = state == AL_PAUSED;
    p.loop = looping == AL_TRUE;
    alGetSourcef(id, AL_SEC_OFFSET, &p.offset);
    alGetSourcef(id, AL_PITCH, &p.pitch);
    alGetSourcef(id, AL_GAIN, &p.gain);
    return p;
  }

 private:
  // The volume, rate and loop last sent to OpenAL. Their starting values equal OpenAL's defaults
  // for a new source, so Sync can skip a setting that has not changed.
  struct Voice {
    ALuint id = 0;
    std::shared_ptr<AudioClip> clip;
    float volume = 1, rate = 1;
    bool loop = false;
    uint32_t serial = 0;
  };
  // The reference is weak so that this cache does not keep a clip alive; EndFrame relies on that.
  struct Buffer {
    std::weak_ptr<AudioClip> clip;
    ALuint id = 0;
  };

  void Silence(Voice& v) {
    alSourceStop(v.id);
    alSourcei(v.id, AL_BUFFER, 0);
    v.clip.reset();
  }

  ALuint BufferFor(const std::shared_ptr<AudioClip>& clip) {
    auto it = buffers_.find(clip.get());
    if (it != buffers_.end() && it->second.clip.lock() == clip) return it->second.id;
    if (it != buffers_.end()) {  // an old clip at the same address
      alDeleteBuffers(1, &it->second.id);
      buffers_.erase(it);
    }
    Buffer b{clip, 0};
    alGenBuffers(1, &b.id);
    const auto& d = clip->data();
    alBufferData(b.id, clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, d.data(),
                 ALsizei(d.size() * sizeof(int16_t)), clip->frequency());
    if (loopPoints_ && clip->loopStartFrame() > 0) {
      const ALint points[2] = {ALint(clip->loopStartFrame()), ALint(clip->samples())};
      alBufferiv(b.id, AL_LOOP_POINTS_SOFT, points);
    }
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &b.id);
      Warn("cannot load clip \"" + clip->name() + "\" into a sound buffer");
      return 0;
    }
    buffers_.emplace(clip.get(), b);
    return b.id;
  }

  void Warn(const std::string& what) {
    if (warned_) return;  // once: a broken device would otherwise log every frame
    warned_ = true;
    Log::Error("Audio: OpenAL {}; some sounds stay silent", what);
  }

  ALCdevice* device_;
  ALCcontext* context_;
  std::unordered_map<uint64_t, Voice> voices_;
  std::map<const AudioClip*, Buffer> buffers_;
  bool loopPoints_;  // buffers can loop from a point past their start (AL_SOFT_loop_points)
  bool warned_ = false;
};

}  // namespace

// On success the backend owns the device and context. On failure whatever was opened is closed
// again, the context before its device, and whyNot holds the reason.
std::unique_ptr<AudioBackend> MakeOpenALBackend(std::string& whyNot) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    whyNot = "OpenAL could not open the default device";
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    whyNot = "OpenAL could not make a context";
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return nullptr;
  }
  Log::Info("Audio: OpenAL on \"{}\"", alcGetString(device, ALC_DEVICE_SPECIFIER));
  return std::make_unique<OpenALBackend>(device, context);
}

}  // namespace tl
