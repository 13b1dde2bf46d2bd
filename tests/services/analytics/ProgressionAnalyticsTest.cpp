/*
 * Feeds one fixed set of progression and design events through ProgressionAnalytics and compares
 * what comes out of a memory recorder and a JSON Lines file with kSample. The service must be
 * initialised before events reach the sink, while observers hear of them from the start.
 */
#include "services/analytics/ProgressionAnalytics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "TempDir.h"
#include "tests/services/analytics/TempDir.h"
#include "tests/support/Json.h"

namespace tl::test {
using namespace tl::analytics;  // the layer under test, unqualified
namespace {

using Kind = ProgressionEvent::Kind;

// The calls the game makes, in the shapes it makes them.
void SendSample(ProgressionAnalytics& service) {
  // Names with and without a space are both sent, since the sink must receive them exactly as
  // given.
  service.AddProgressionEvent(ProgressionStatus::Start, "Level2");
  service.AddProgressionEvent(ProgressionStatus::Complete, "Level 3");
  service.AddProgressionEvent(ProgressionStatus::Fail, "Level3");
  service.AddDesignEvent("NosRewarded:Level_7");
  service.AddDesignEvent("Customization:CarIndex", 4.0f);
}

// Mirrors SendSample call for call, and the tests compare by position, so the two must change
// together. Design events carry Start merely as a filler status, which the file leaves out.
const std::vector<ProgressionEvent> kSample = {
    {Kind::Progression, ProgressionStatus::Start, "Level2", std::nullopt},
    {Kind::Progression, ProgressionStatus::Complete, "Level 3", std::nullopt},
    {Kind::Progression, ProgressionStatus::Fail, "Level3", std::nullopt},
    {Kind::Design, ProgressionStatus::Start, "NosRewarded:Level_7", std::nullopt},
    {Kind::Design, ProgressionStatus::Start, "Customization:CarIndex", 4.0f},
};

TEST(ProgressionAnalytics, RecordsEventsOnlyAfterInitialiseButObserversSeeAll) {
  auto recorder = std::make_shared<MemoryProgressionRecorder>();
  ProgressionAnalytics service(recorder);
  std::vector<bool> recordedFlags;
  service.AddObserver([&](const ProgressionEvent&, bool recorded) { recordedFlags.push_back(recorded); });

  // Sent before Initialize, this event must be dropped and not queued: the recorder later equals
  // kSample without it, and the observer's first flag is false.
  service.AddProgressionEvent(ProgressionStatus::Start, "TooEarly");
  service.Initialize();
  SendSample(service);

  EXPECT_EQ(recorder->Events(), kSample);
  EXPECT_EQ(recordedFlags, (std::vector<bool>{false, true, true, true, true, true}));
}

TEST(ProgressionAnalytics, JsonLinesFileHasOneParseableObjectPerEvent) {
  TempDir dir;
  {
    ProgressionAnalytics service(std::make_shared<JsonLinesProgressionSink>(dir.path));
    service.Initialize();
    // Leaving the block ends the service and its hold on the sink before the file is read back.
    SendSample(service);
  }
  std::ifstream in(dir.path / JsonLinesProgressionSink::kFileName);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(tl::test::ParseJson(line));
  ASSERT_EQ(lines.size(), kSample.size());
  EXPECT_EQ(lines[1], tl::test::ParseJson(R"({"kind":"progression","status":"complete","name":"Level 3"})"));
  EXPECT_EQ(lines[2]["status"], "fail");
  // Whole objects are compared, so a stray status or an empty value key on a design event would
  // fail here.
  EXPECT_EQ(lines[3], tl::test::ParseJson(R"({"kind":"design","name":"NosRewarded:Level_7"})"));
  // 4.0f is exact in binary, so the trip from float to text and back compares equal.
  EXPECT_EQ(lines[4],
            tl::test::ParseJson(R"({"kind":"design","name":"Customization:CarIndex","value":4.0})"));
}

}  // namespace
}  // namespace tl::test
