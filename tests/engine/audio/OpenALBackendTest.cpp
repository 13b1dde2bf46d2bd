// The OpenAL mirror on OpenAL Soft's null device (ALSOFT_DRIVERS=null, set by the
// test runner): each engine state must turn into the matching voice state.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioSource.h"

namespace tl::test {
namespace {

TEST(OpenALBackend, VoicesFollowTheEngineState) {
  Audio::UseSilent();  // one device at a time
  std::string why;
  auto backend = MakeOpenALBackend(why);
  if (!backend) GTEST_SKIP() << "no OpenAL device: " << why;
  auto engine = AudioClip::Tone(100, 2.0f, 8000);
  auto horn = AudioClip::Tone(300, 2.0f, 8000);

  VoiceState s{engine, true, 0.5, 1.5f, 0.5f, true, 1};
  backend->Sync(7, s);
  auto p = backend->Probe(7);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->playing);
  EXPECT_EQ(p->clip, engine.get());
  EXPECT_NEAR(p->offset, 0.5, 0.1);
  EXPECT_FLOAT_EQ(p->pitch, 1.5f);
  EXPECT_FLOAT_EQ(p->gain, 0.5f);
  EXPECT_TRUE(p->loop);

  s.playing = false;  // paused
  backend->Sync(7, s);
  EXPECT_TRUE(backend->Probe(7)->paused);

  s.playing = true;
  s.rate = 0;  // pitch 0 or time scale 0: held, not crawling
  backend->Sync(7, s);
  EXPECT_TRUE(backend->Probe(7)->paused);

  s.rate = 1;
  s.time = 1.2;  // resumed where the engine is
  backend->Sync(7, s);
  p = backend->Probe(7);
  EXPECT_TRUE(p->playing);
  EXPECT_NEAR(p->offset, 1.2, 0.1);
  s.time = 0.2;  // a playing voice that drifted from the engine is moved back
  backend->Sync(7, s);
  EXPECT_NEAR(backend->Probe(7)->offset, 0.2, 0.1);

  s.clip = horn;
  s.time = 0;
  s.serial = 2;  // Play with another clip
  backend->Sync(7, s);
  p = backend->Probe(7);
  EXPECT_EQ(p->clip, horn.get());
  EXPECT_NEAR(p->offset, 0, 0.1);

  s.clip = nullptr;  // stopped
  s.playing = false;
  backend->Sync(7, s);
  p = backend->Probe(7);
  EXPECT_FALSE(p->playing || p->paused);

  backend->Release(7);
  EXPECT_FALSE(backend->Probe(7));
}

}  // namespace
}  // namespace tl::test
