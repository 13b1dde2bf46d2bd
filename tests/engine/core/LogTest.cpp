// LogOnce: a repeated fault is one line; a changed or returning fault is written again,
// and a copy (a new object's guard) has written nothing.
#include <gtest/gtest.h>

#include "engine/log/Log.h"

namespace tl::test {
namespace {

int LogOnceErrorLines() {
  int n = 0;
  for (const LogLine& l : Log::Recent()) n += l.level == LogLevel::Error;
  return n;
}

TEST(LogOnceTest, WritesALineWhenItIsNewChangedOrBackAfterClear) {
  Log::SetEcho(false);
  Log::ClearRecent();
  LogOnce guard;
  for (int frame = 0; frame < 5; ++frame) guard.Error("Tunnel on {}: {}", "Road/Tunnel", "no mesh");
  EXPECT_EQ(LogOnceErrorLines(), 1);
  guard.Error("Tunnel on Road/Tunnel: no material");
  guard.Error("Tunnel on Road/Tunnel: no material");
  EXPECT_EQ(LogOnceErrorLines(), 2);

  LogOnce copy = guard;
  LogOnce assigned;
  assigned = guard;
  guard.Clear();
  for (LogOnce* g : {&guard, &copy, &assigned}) g->Error("Tunnel on Road/Tunnel: no material");
  EXPECT_EQ(LogOnceErrorLines(), 5);
  EXPECT_EQ(Log::Recent().back().text, "Tunnel on Road/Tunnel: no material");
}

}  // namespace
}  // namespace tl::test
