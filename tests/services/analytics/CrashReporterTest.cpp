/*
 * Forks a child that arms a CrashReporter and raises a fatal signal, then lets the parent judge
 * the outcome from the wait status and the report files in a temporary folder. The crash needs a
 * process of its own because the signal ends whichever process raises it. The last test stays in
 * one process and checks that collection belongs to one reporter at a time.
 */
#include "services/analytics/CrashReporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/services/analytics/TempDir.h"

namespace tl::test {
using namespace tl::analytics;  // the layer under test, unqualified
namespace {

// A missing folder counts as no reports, so the switched-off case holds whether or not the
// reporter created it. Directory order is unspecified, so a caller expecting several reports must
// not rely on their positions.
std::vector<std::string> ReadReports(const std::filesystem::path& dir) {
  std::vector<std::string> reports;
  if (!std::filesystem::exists(dir)) return reports;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    if (name.rfind(CrashReporter::kFilePrefix, 0) != 0 || entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    reports.push_back(text.str());
  }
  return reports;
}

struct CrashCase {
  int signal;
  const char* name;
  bool leftOn;  // false: switched on, then off again before the crash
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name << (c.leftOn ? " on" : " switched off"); }

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, ChildDiesBySignalAndLeavesAReportOnlyWhileOn) {
#ifdef TL_TSAN
  GTEST_SKIP() << "ThreadSanitizer owns the fatal signals";
#endif
  TempDir dir;
  const CrashCase c = GetParam();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // the test wants the report, not a core file
    // Built after the fork, so the handlers change in the child alone. Neither the signal nor
    // _exit runs the child's destructors, so its copy of dir cannot delete the folder before the
    // parent reads it.
    CrashReporter reporter(dir.path);
    reporter.SetCrashCollectionEnabled(true);
    if (!c.leftOn) reporter.SetCrashCollectionEnabled(false);
    ::raise(c.signal);
    ::_exit(0);  // not reached: the signal's default action ends the child
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited normally with " << WEXITSTATUS(status);
  const auto reports = ReadReports(dir.path);
  if (!c.leftOn) {
    // Whatever handler was there before is back (a sanitizer's aborts), so only the missing report counts.
    EXPECT_TRUE(reports.empty());
    return;
  }
  EXPECT_EQ(WTERMSIG(status), c.signal);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(std::string("signal: ") + c.name + "\n"), std::string::npos) << reports[0];
  const auto trace = reports[0].find("backtrace:\n");
  ASSERT_NE(trace, std::string::npos);
  // The header is 11 characters long, so the report needs at least two more after it. With the
  // header at 40 it ends at 51, and the size must be 53 or more.
  EXPECT_GT(reports[0].size(), trace + 12) << "no frames after the backtrace header";
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashReport,
                         ::testing::Values(CrashCase{SIGSEGV, "SIGSEGV", true},
                                           CrashCase{SIGABRT, "SIGABRT", true},
                                           CrashCase{SIGBUS, "SIGBUS", true},
                                           CrashCase{SIGSEGV, "SIGSEGV", false}),
                         [](const auto& info) {
                           // The suffix keeps the two SIGSEGV cases apart, since test names within
                           // a suite must be unique.
                           return std::string(info.param.name) + (info.param.leftOn ? "_On" : "_SwitchedOff");
                         });

TEST(CrashReporter, OnlyOneReporterCanCollectAtATime) {
  TempDir dir;
  CrashReporter first(dir.path);
  CrashReporter second(dir.path);
  first.SetCrashCollectionEnabled(true);
  EXPECT_THROW(second.SetCrashCollectionEnabled(true), std::runtime_error);
  // The refused attempt must leave the second reporter usable once the first lets go.
  first.SetCrashCollectionEnabled(false);
  second.SetCrashCollectionEnabled(true);
  EXPECT_TRUE(second.CollectionEnabled());
}

}  // namespace
}  // namespace tl::test
