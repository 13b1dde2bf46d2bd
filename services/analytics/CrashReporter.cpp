#include "services/analytics/CrashReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <fmt/core.h>
#include <fmt/std.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define TL_NATIVE_STACK 1  // WebAssembly has none to walk or switch: a report names the signal alone
#endif

namespace tl::analytics {
namespace {

// kSignals, kSignalNames and g_previous share one index, so change the two lists together.
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
constexpr const char* kSignalNames[] = {"SIGSEGV", "SIGABRT", "SIGFPE", "SIGILL", "SIGBUS"};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Everything the handler touches is prepared here beforehand: it may not allocate.
constexpr std::size_t kMaxDirLength = 3800;
char g_dir[kMaxDirLength + 1];
std::size_t g_dirLength = 0;
struct sigaction g_previous[kSignalCount];
const CrashReporter* g_owner = nullptr;
// A line about what the game was doing (the replay being recorded); two buffers, so the
// handler always reads a whole one while the main thread writes the other.
constexpr std::size_t kMaxContext = 1024;
char g_context[2][kMaxContext];
std::atomic<int> g_contextSlot{-1};  // the buffer to write, -1: none

#ifdef TL_NATIVE_STACK
// Its own stack, so a stack overflow can still be reported.
alignas(16) char g_altStack[64 * 1024];
stack_t g_previousAltStack;
#endif

// Async-signal-safe helpers: no stdio, no allocation.
void WriteAll(int fd, const char* text, std::size_t length) {
  // write() may accept only part of the text, so the loop goes on from where it stopped; an
  // interrupted call is retried, and any other error drops the rest.
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

// Appends the decimal digits of `value` at `out`; returns the new end.
char* AppendNumber(char* out, unsigned long long value) {
  // Digits come out lowest first: 407 is stored as 7, 0, 4 and copied back in reverse. The
  // do-while makes zero print as "0", and no terminator is added.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* AppendText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

void OnFatalSignal(int signal) {
  const int savedErrno = errno;
  const char* name = "unknown signal";
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal) name = kSignalNames[i];
  }

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const pid_t pid = ::getpid();

  char path[kMaxDirLength + 64];
  std::memcpy(path, g_dir, g_dirLength);
  char* end = path + g_dirLength;
  end = AppendText(end, "/crash-");
  end = AppendNumber(end, static_cast<unsigned long long>(now.tv_sec));
  end = AppendText(end, "-");
  end = AppendNumber(end, static_cast<unsigned long long>(pid));
  end = AppendText(end, ".txt");
  *end = '\0';

  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char line[64];
    char* p = AppendText(line, "pid: ");
    p = AppendNumber(p, static_cast<unsigned long long>(pid));
    p = AppendText(p, "\n");
    WriteText(fd, "Turbo Lanes crash report\nsignal: ");
    WriteText(fd, name);
    WriteText(fd, "\n");
    WriteAll(fd, line, static_cast<std::size_t>(p - line));
    if (const int slot = g_contextSlot.load(); slot >= 0) {
      WriteText(fd, g_context[slot]);
      WriteText(fd, "\n");
    }
#ifdef TL_NATIVE_STACK
    WriteText(fd, "backtrace:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
#endif
    ::close(fd);
  }

  // Die the way the signal would have killed us (exit status, core dump).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  errno = savedErrno;
  ::raise(signal);
}

}  // namespace

void CrashReporter::SetContext(std::string_view line) {
  if (line.empty()) {
    g_contextSlot = -1;
    return;
  }
  const int slot = g_contextSlot.load() == 0 ? 1 : 0;
  const std::size_t n = std::min(line.size(), kMaxContext - 1);
  for (std::size_t i = 0; i < n; ++i) g_context[slot][i] = line[i] == '\n' ? ' ' : line[i];
  g_context[slot][n] = '\0';
  g_contextSlot = slot;
}

CrashReporter::CrashReporter(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

CrashReporter::~CrashReporter() {
  if (enabled_) SetCrashCollectionEnabled(false);
}

void CrashReporter::SetCrashCollectionEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (!enabled) {
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
#ifdef TL_NATIVE_STACK
    ::sigaltstack(&g_previousAltStack, nullptr);
#endif
    g_owner = nullptr;
    enabled_ = false;
    return;
  }
  if (g_owner != nullptr)
    throw std::runtime_error("crash reporter: another reporter already has collection on");

  std::error_code ec;
  std::filesystem::create_directories(dataDir_, ec);
  const std::string dir = std::filesystem::absolute(dataDir_, ec).string();
  if (ec || dir.empty())
    throw std::runtime_error(fmt::format("crash reporter: cannot use folder {}", dataDir_));
  if (dir.size() > kMaxDirLength) {
    throw std::runtime_error(
        fmt::format("crash reporter: folder path longer than {} bytes: {}", kMaxDirLength, dir));
  }
  std::memcpy(g_dir, dir.data(), dir.size());
  g_dirLength = dir.size();
  g_dir[g_dirLength] = '\0';

#ifdef TL_NATIVE_STACK
  // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
  void* warmUp[1];
  ::backtrace(warmUp, 1);

  stack_t altStack{};
  altStack.ss_sp = g_altStack;
  altStack.ss_size = sizeof g_altStack;
  ::sigaltstack(&altStack, &g_previousAltStack);
#endif

  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);

  g_owner = this;
  enabled_ = true;
}

}  // namespace tl::analytics
