#pragma once
// A value's bits as another type of the same size: std::bit_cast, which the web build's
// library lacks.
#include <cstring>
#include <type_traits>

namespace tl {

template <class To, class From>
To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace tl
