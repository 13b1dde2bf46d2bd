/*
 * Gives each engine object a slot in the table that Ref reads, and takes the slot back on
 * destruction for a later object to reuse.
 */
#include "engine/objects/Ref.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tl {
namespace detail {

namespace {
// Never freed, so objects destroyed during process exit can still return their slots.
std::vector<uint32_t>& FreeSlots() {
  static auto* free = new std::vector<uint32_t>();
  return *free;
}
}  // namespace

std::string Demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  std::string s = status == 0 && name ? name.get() : mangled;
  if (s.rfind("tl::", 0) == 0) s = s.substr(4);
  return s;
}

}  // namespace detail

Object::Object() {
  auto& slots = detail::Slots();
  auto& free = detail::FreeSlots();
  uint32_t index;
  if (!free.empty()) {
    index = free.back();
    free.pop_back();
  } else {
    if (slots.empty()) slots.emplace_back();  // slot 0 stays empty
    index = uint32_t(slots.size());
    slots.push_back({});
  }
  slots[index].ptr = this;
  handle_ = {index, slots[index].gen};
}

Object::Object(const Object&) : Object() {}

Object::~Object() {
  auto& slot = detail::Slots()[handle_.index];
  slot.ptr = nullptr;
  // Slot 5 at generation 1 becomes 2: an old handle {5, 1} no longer matches, even after a new
  // object takes the slot as {5, 2}.
  ++slot.gen;  // every handle to this object now reads as none
  detail::FreeSlots().push_back(handle_.index);
}

}  // namespace tl
