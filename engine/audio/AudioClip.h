#pragma once
// Audio clips: 16-bit PCM in memory, mono or stereo, decoded by libsndfile from WAV or Ogg Vorbis
// files (music as 4-bit ADPCM WAV keeps the download small; a WAV's sampler loop marks an intro) (scene
// fields of type std::shared_ptr<AudioClip> load by content path once RegisterAudioTypes has run) or made in
// code.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tl {

/// A clip that cannot be read; the message names the file and what is wrong.
class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioClip {
 public:
  /// Longest clip decoded from a file, seconds.
  static constexpr int kMaxSeconds = 300;
  /// Most samples a decoded clip holds (five minutes of 48 kHz stereo, 57.6 MB).
  static constexpr size_t kMaxSamples = size_t(kMaxSeconds) * 48000 * 2;
  /// Most bytes of samples all clips alive at once may hold; a clip past it is refused.
  static constexpr size_t kMaxTotalBytes = size_t{128} << 20;

  /// A clip from interleaved 16-bit samples; channels 1 or 2, frequency in Hz; a looping source
  /// comes back to frame `loopStart` at the end (0: the whole clip loops). Throws AudioError.
  static std::shared_ptr<AudioClip> FromSamples(std::string name, std::vector<int16_t> interleaved,
                                                int channels, int frequency, size_t loopStart = 0);
  /// A mono sine tone of `hz` for `seconds`, at `frequency` samples per second, amplitude 0…1.
  static std::shared_ptr<AudioClip> Tone(float hz, float seconds, int frequency = 44100,
                                         float amplitude = 0.5f);
  /// Decodes a WAV (PCM 8/16/24/32-bit, float 32, IMA or MS ADPCM) or Ogg Vorbis file, told apart by
  /// content. A WAV's sampler loop (its "smpl" chunk) gives the loop start. Throws AudioError.
  static std::shared_ptr<AudioClip> LoadFile(const std::filesystem::path& file);
  /// Decodes WAV bytes (at most kMaxSeconds of audio); `name` is used in errors. Throws AudioError.
  static std::shared_ptr<AudioClip> DecodeWav(std::span<const uint8_t> bytes, const std::string& name);
  /// Decodes Ogg Vorbis bytes (more than two channels are mixed down to stereo). Throws AudioError.
  static std::shared_ptr<AudioClip> DecodeOgg(std::span<const uint8_t> bytes, const std::string& name);

  const std::string& name() const { return name_; }
  /// 1 (mono) or 2 (stereo).
  int channels() const { return channels_; }
  /// Samples per second per channel (Hz).
  int frequency() const { return frequency_; }
  /// Sample frames (samples per channel).
  size_t samples() const { return data_.size() / size_t(channels_); }
  /// Seconds of audio at pitch 1.
  float length() const { return float(double(samples()) / frequency_); }
  /// The frame a looping source comes back to at the end: 0, or past an intro that plays once.
  size_t loopStartFrame() const { return loopStart_; }
  /// loopStartFrame in seconds.
  double loopStart() const { return double(loopStart_) / frequency_; }
  /// The interleaved 16-bit samples.
  const std::vector<int16_t>& data() const { return data_; }
  /// Bytes of samples every clip alive now holds together.
  static size_t totalBytes();

  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;
  ~AudioClip();

 private:
  AudioClip(std::string name, std::vector<int16_t> data, int channels, int frequency, size_t loopStart);
  std::string name_;
  std::vector<int16_t> data_;
  int channels_;
  int frequency_;
  size_t loopStart_;
};

}  // namespace tl
