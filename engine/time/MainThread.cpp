/*
 * Collects callables under a mutex and runs them in posting order on whichever thread calls Drain.
 */
#include "engine/time/MainThread.h"

#include <mutex>
#include <thread>
#include <vector>

#include "engine/log/Log.h"

namespace tl {
namespace {
std::mutex g_mutex;
std::vector<std::function<void()>> g_queue;
std::thread::id g_main = std::this_thread::get_id();
}  // namespace

void MainThread::Post(std::function<void()> work) {
  std::lock_guard lock(g_mutex);
  g_queue.push_back(std::move(work));
}

void MainThread::Drain() {
  std::vector<std::function<void()>> batch;
  {
    // Swapping the queue out releases the lock before the work runs, so a callable may itself Post
    // without deadlock; what it posts waits for the next Drain.
    std::lock_guard lock(g_mutex);
    batch.swap(g_queue);
  }
  for (auto& w : batch) {
    try {
      w();
    } catch (const std::exception& e) {
      Log::Error("main-thread work failed: {}", e.what());
    }
  }
}

bool MainThread::IsMainThread() { return std::this_thread::get_id() == g_main; }
void MainThread::AdoptCurrentThread() { g_main = std::this_thread::get_id(); }
void MainThread::Clear() {
  std::lock_guard lock(g_mutex);
  g_queue.clear();
}

}  // namespace tl
