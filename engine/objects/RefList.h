#pragma once
// Lists of components by handle that a module keeps for itself (the renderers, particle effects
// and world labels that only the window draws). A handle whose target is gone reads as none, but
// still takes room: a headless run that never reads such a list would grow it by every component
// each level makes. Adding drops the gone handles before the list would grow, so it stays about
// as long as what lives, at constant cost per add over time and with the living kept in order.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/objects/Ref.h"

namespace tl {

/// Appends `c` to `list`; when the list is full, first drops the handles whose target is gone.
template <typename T>
void AddPruned(std::vector<Ref<T>>& list, T* c) {
  if (list.size() == list.capacity()) {
    std::erase_if(list, [](const Ref<T>& r) { return !r; });
    // Room for as many adds again as the prune cost, whatever it freed.
    if (list.size() * 2 > list.capacity()) list.reserve(std::max<std::size_t>(list.size() * 2, 16));
  }
  list.emplace_back(c);
}

}  // namespace tl
