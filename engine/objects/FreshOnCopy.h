#pragma once
// A component's runtime state, kept apart from its settings: a copy (Instantiate) gets
// the settings and a fresh T, so the component's own copy can be `= default` and a new
// setting can never be left out of it by hand.

#include <utility>

namespace tl {

/// T (a struct with default member values, or a handle) that copies as a default-constructed T.
template <typename T>
struct FreshOnCopy : T {
  FreshOnCopy() = default;
  FreshOnCopy(const FreshOnCopy&) : T() {}
  FreshOnCopy& operator=(const FreshOnCopy&) { return *this = T(); }
  /// Takes a new value of its own (a handle just made, a fresh state).
  FreshOnCopy& operator=(T value) {
    static_cast<T&>(*this) = std::move(value);
    return *this;
  }
};

}  // namespace tl
