#pragma once
// Timed routines as C++20 coroutines. A component method returning Routine reads
// like its timeline:
//     Routine CarsController1::SpwanAiCars() { for (...) { Spawn(i); co_await Wait(0.2f); } }
// Routines are started with Component::StartRoutine, owned by their object and
// stopped when it is deactivated or destroyed.
#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace tl {

/// What a suspended routine is waiting for.
struct WaitState {
  enum class Kind { None, GameTime, RealTime, NextFrame, Until } kind = Kind::None;
  double until = 0;     // game or real time at which to resume
  long long frame = 0;  // frame after which to resume
  std::function<bool()> predicate;
};

class Routine {
 public:
  struct promise_type {
    WaitState wait;
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }  // the scheduler starts it
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  /// Hands the coroutine over (to the scheduler).
  Handle Release() { return std::exchange(h_, {}); }

 private:
  Handle h_;
};

namespace detail {
struct WaitAwaiter {
  WaitState state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept { h.promise().wait = std::move(state); }
  void await_resume() const noexcept {}
};
double NowGameTime();
double NowRealTime();
long long NowFrame();
}  // namespace detail

/// Suspends for seconds of game time (stretched by the time scale; 0 scale holds).
inline detail::WaitAwaiter Wait(float seconds) {
  return {{WaitState::Kind::GameTime, detail::NowGameTime() + double(seconds), 0, {}}};
}
/// Suspends for seconds of real (unscaled) time.
inline detail::WaitAwaiter WaitRealtime(float seconds) {
  return {{WaitState::Kind::RealTime, detail::NowRealTime() + double(seconds), 0, {}}};
}
/// Suspends until the next frame.
inline detail::WaitAwaiter NextFrame() { return {{WaitState::Kind::NextFrame, 0, detail::NowFrame(), {}}}; }
/// Suspends until the predicate is true (checked once per frame).
inline detail::WaitAwaiter WaitUntil(std::function<bool()> predicate) {
  return {{WaitState::Kind::Until, 0, 0, std::move(predicate)}};
}

/// Identifies a started routine; stays safe to use after the routine ended.
struct RoutineHandle {
  unsigned long long id = 0;
  explicit operator bool() const { return id != 0; }
};

}  // namespace tl
