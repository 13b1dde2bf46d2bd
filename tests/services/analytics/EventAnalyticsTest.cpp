/*
 * Exercises an analytics service from two sides: an asynchronous dependency check that runs a
 * continuation, and event logging to a recorder or a JSON lines file. Check tests start the check,
 * wait for it, and only then read what the continuation captured by reference. Logging tests
 * switch collection on and off and compare the stored events with what observers saw. Other tests
 * cover cancelling a check by destroying its service, and a sink path that is not a regular file.
 */
#include "services/analytics/EventAnalytics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "TempDir.h"
#include "tests/services/analytics/TempDir.h"
#include "tests/support/Json.h"
#include "tests/support/NotAFile.h"

namespace tl::test {
using namespace tl::analytics;  // the layer under test, unqualified
namespace {

using namespace std::chrono_literals;

// The zero delay lets a check finish before the caller starts to wait; 20 ms makes it likely that
// the caller is waiting first.
struct CheckCase {
  DependencyStatus outcome;
  std::chrono::milliseconds delay;
};

class DependencyCheck : public ::testing::TestWithParam<CheckCase> {};

// The game's continuation: on success keep the app and log app-open, then switch collection on either way.
TEST_P(DependencyCheck, ContinuationRunsOnWorkerWithOutcome) {
  auto recorder = std::make_shared<MemoryEventRecorder>();
  // The third option, false, starts the service with collection off. The recorder is shared so
  // that the test can read the events afterwards.
  EventAnalytics service(recorder, {GetParam().outcome, GetParam().delay, false, {}});

  const auto mainThread = std::this_thread::get_id();
  std::thread::id continuationThread;
  AppHandle appSeen;
  auto done = service.CheckDependenciesAsync([&](DependencyStatus status) {
    continuationThread = std::this_thread::get_id();
    if (status == DependencyStatus::Available) {
      appSeen = service.DefaultApp();
      service.LogEvent(EventAnalytics::kAppOpenEvent);
    }
    service.SetAnalyticsCollectionEnabled(true);
  });
  // The continuation writes to locals of this test, so they may be read only after this returns.
  service.WaitForChecks();

  const bool available = GetParam().outcome == DependencyStatus::Available;
  EXPECT_EQ(done.get(), GetParam().outcome);
  // A default-constructed id stands for no thread. Without this check a continuation that never
  // ran would still pass the comparison with the main thread below.
  EXPECT_NE(continuationThread, std::thread::id{});
#ifdef TL_NO_THREADS  // no worker: the waiting thread runs the check
  EXPECT_EQ(continuationThread, mainThread);
#else
  EXPECT_NE(continuationThread, mainThread);
#endif
  EXPECT_EQ(appSeen != nullptr, available);
  EXPECT_EQ(service.DefaultApp() != nullptr, available);
  EXPECT_TRUE(service.CollectionEnabled());
  // App-open is logged before collection is switched on; with collection off at start it is lost.
  EXPECT_TRUE(recorder->Events().empty());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DependencyCheck,
                         ::testing::Values(CheckCase{DependencyStatus::Available, 0ms},
                                           CheckCase{DependencyStatus::Available, 20ms},
                                           CheckCase{DependencyStatus::Failed, 0ms},
                                           CheckCase{DependencyStatus::OutOfDate, 20ms}));

TEST(EventAnalytics, AppOpenFromContinuationIsCollectedByDefault) {
  auto recorder = std::make_shared<MemoryEventRecorder>();
  EventAnalytics service(recorder);
  service.CheckDependenciesAsync([&](DependencyStatus) {
    service.LogEvent(EventAnalytics::kAppOpenEvent);
    service.SetAnalyticsCollectionEnabled(true);
  });
  // No options are given, so collection starts on and the event is kept, although it is logged
  // before the explicit switch. The parameterised test above loses the same event because it
  // starts with collection off.
  service.WaitForChecks();
  EXPECT_EQ(recorder->Events(), (std::vector<Event>{{"app_open", {}}}));
}

TEST(EventAnalytics, StatusNamesArePrintable) {
  EXPECT_STREQ(ToString(DependencyStatus::Available), "Available");
  EXPECT_STREQ(ToString(DependencyStatus::NoPermission), "NoPermission");
}

TEST(EventAnalytics, ThrowingContinuationSurfacesThroughTheFuture) {
  EventAnalytics service(std::make_shared<MemoryEventRecorder>());
  auto done = service.CheckDependenciesAsync([](DependencyStatus) { throw std::runtime_error("boom"); });
  // Waiting must not rethrow: the exception stays in the future until get() is called.
  service.WaitForChecks();
  EXPECT_THROW(done.get(), std::runtime_error);
}

TEST(EventAnalytics, DestroyingCancelsAPendingCheck) {
  bool ran = false;
  const auto start = std::chrono::steady_clock::now();
  {
    // The check is set to take 60 s, so the 10 s bound below holds only if the destructor abandons
    // the delay. The flag is read after the inner scope, when the service and its pending check
    // are gone.
    EventAnalytics service(std::make_shared<MemoryEventRecorder>(),
                           {DependencyStatus::Available, 60s, true, {}});
    service.CheckDependenciesAsync([&](DependencyStatus) { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(EventAnalytics, HeldCheckRunsOnlyOnceReleasedAndGoesWithTheService) {
#ifdef TL_NO_THREADS
  GTEST_SKIP() << "holding a check needs its worker";
#endif
  std::promise<void> release;
  EventAnalyticsOptions held;
  // The check does not go ahead until this future is ready. A shared future can be copied, so the
  // options can be handed to a service and used again for the second one below.
  held.checkRelease = release.get_future().share();
  // Atomic because the test reads it while the worker may still run the continuation.
  std::atomic<bool> ran = false;
  EventAnalytics service(std::make_shared<MemoryEventRecorder>(), held);
  auto check = service.CheckDependenciesAsync([&](DependencyStatus) { ran = true; });
  // A timeout means the check is still pending after 50 ms, though nothing but the release holds
  // it back.
  EXPECT_EQ(check.wait_for(50ms), std::future_status::timeout);
  EXPECT_FALSE(ran);
  release.set_value();
  service.WaitForChecks();
  EXPECT_TRUE(ran);

  // One never released is dropped when its service goes.
  std::promise<void> never;
  // The promise outlives the inner scope on purpose: destroying it unset would make the future
  // ready with a broken-promise error, which would end the hold.
  held.checkRelease = never.get_future().share();
  // Starts true and is cleared only if the continuation runs, so it stays true when the check is
  // dropped.
  bool dropped = true;
  {
    EventAnalytics other(std::make_shared<MemoryEventRecorder>(), held);
    other.CheckDependenciesAsync([&](DependencyStatus) { dropped = false; });
  }
  EXPECT_TRUE(dropped);
}

TEST(EventAnalytics, RecordsTypedParametersInOrderAndObserversSeeCollectionState) {
  auto recorder = std::make_shared<MemoryEventRecorder>();
  EventAnalytics service(recorder);
  std::vector<std::pair<Event, bool>> observed;
  // The flag tells an observer whether the event was collected. The event is copied, so the list
  // stays usable after the call.
  service.AddObserver([&](const Event& e, bool collected) { observed.emplace_back(e, collected); });

  service.LogEvent("NosRewarded_Level_7");
  service.LogEvent("LevelStart", "LevelNumber", 7);
  service.LogEvent("MaxAds", "Banner_AdsID", "banner-unit");
  service.LogEvent("Tip", "amount", 0.25);
  service.SetAnalyticsCollectionEnabled(false);
  // Logged while collection is off: observers still get it, with false, but the recorder does not.
  // That gives six observed events against five recorded ones, and puts this one at observed[4].
  service.LogEvent("LevelFail", "LevelNumber", 3);
  service.SetAnalyticsCollectionEnabled(true);
  service.LogEvent(
      "ad_impression",
      {{"ad_platform", "AppLovin"}, {"ad_source", "SimNet"}, {"value", 0.0125}, {"currency", "USD"}});

  const std::vector<Event> expected = {
      {"NosRewarded_Level_7", {}},
      {"LevelStart", {{"LevelNumber", 7}}},
      {"MaxAds", {{"Banner_AdsID", std::string("banner-unit")}}},
      {"Tip", {{"amount", 0.25}}},
      {"ad_impression",
       {{"ad_platform", std::string("AppLovin")},
        {"ad_source", std::string("SimNet")},
        {"value", 0.0125},
        {"currency", std::string("USD")}}},
  };
  EXPECT_EQ(recorder->Events(), expected);
  // Equality covers the values; these checks pin the type names, so the whole number 7 stays an
  // int and 0.25 a double.
  EXPECT_STREQ(TypeName(expected[1].parameters[0].value), "int");
  EXPECT_STREQ(TypeName(expected[2].parameters[0].value), "string");
  EXPECT_STREQ(TypeName(expected[3].parameters[0].value), "double");

  ASSERT_EQ(observed.size(), 6u);
  EXPECT_EQ(observed[4].first, (Event{"LevelFail", {{"LevelNumber", 3}}}));
  EXPECT_FALSE(observed[4].second);
  EXPECT_TRUE(observed[5].second);
  EXPECT_EQ(observed[5].first, expected[4]);
}

TEST(EventAnalytics, JsonLinesFileHasOneParseableObjectPerEventAndAppends) {
  TempDir dir;
  // The test does not create this directory, so the sink has to.
  const auto dataDir = dir.path / "nested";
  {
    // The scope ends the service and the last reference to its sink before a second sink opens the
    // same file.
    EventAnalytics service(std::make_shared<JsonLinesEventSink>(dataDir));
    service.LogEvent("app_open");
    service.LogEvent("LevelStart", "LevelNumber", 7);
  }
  {
    // A second run appends; a network name that is not valid UTF-8 must not lose the event.
    EventAnalytics service(std::make_shared<JsonLinesEventSink>(dataDir));
    // The byte 0xff cannot occur in UTF-8. The checks below ask that the line still parses and the
    // parameter is still a string, but leave its text open.
    service.LogEvent("ad_impression", {{"ad_source", "Bad\xff"}, {"value", 1.5}});
  }

  std::ifstream in(dataDir / JsonLinesEventSink::kFileName);
  std::vector<nlohmann::json> lines;
  // Lines are parsed one at a time, so an object spread over two lines, or two objects on one
  // line, would fail. Two events from the first run and one from the second make three.
  for (std::string line; std::getline(in, line);) lines.push_back(tl::test::ParseJson(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], tl::test::ParseJson(R"({"event":"app_open","params":[]})"));
  EXPECT_EQ(lines[1],
            tl::test::ParseJson(
                R"({"event":"LevelStart","params":[{"name":"LevelNumber","type":"int","value":7}]})"));
  EXPECT_EQ(lines[2]["event"], "ad_impression");
  EXPECT_EQ(lines[2]["params"][0]["type"], "string");
  EXPECT_EQ(lines[2]["params"][1], tl::test::ParseJson(R"({"name":"value","type":"double","value":1.5})"));
}

// A FIFO in the file's place would hold the game at the open until something reads it, and
// lines written into a device are lost: each is refused at once, naming the file.
TEST(EventAnalytics, WhatIsNotARegularFileInTheLinesPlaceIsRefusedNamingIt) {
  TempDir dir;
  std::filesystem::create_directories(dir.path);
  const auto file = dir.path / JsonLinesEventSink::kFileName;
  for (const NotAFile& n : NotFiles()) {
    if (std::string(n.says) == "more than the") continue;  // a size limit is for reading
    SCOPED_TRACE(n.name);
    // Clears the previous kind, since the next is made at the same path.
    std::filesystem::remove_all(file);
    n.make(file, 0);
    try {
      // Refusal must come from the constructor itself, before an event is logged.
      JsonLinesEventSink sink(dir.path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("cannot open \"" + file.string() + "\" for appending: " + n.says),
                std::string::npos)
          << what;
    }
  }
}

}  // namespace
}  // namespace tl::test
