// A sound file, told apart by content as the asset loader does.
#include "engine/audio/AudioClip.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(audio) {
  using namespace tl;
  try {
    if (bytes.size() >= 4 && bytes[0] == 'O')
      AudioClip::DecodeOgg(bytes, "fuzz.ogg");
    else
      AudioClip::DecodeWav(bytes, "fuzz.wav");
  } catch (const AudioError&) {
  }
}
