#include "app/FramePacer.h"

#include <algorithm>

namespace tl {

FramePacer::FramePacer(bool vsyncAsked, bool vsyncTaken, double refreshHz)
    : watching_(vsyncAsked && vsyncTaken), capped_(vsyncAsked && !vsyncTaken) {
  // Half a refresh: a paced frame is never that short, even with a late one made up for.
  tooFast_ = 0.5 / (refreshHz > 0 ? refreshHz : 60.0);
}

double FramePacer::WaitBefore(double sinceLastStart) {
  if (watching_ && !capped_) {
    const bool fast = sinceLastStart < tooFast_;
    fastCount_ += int(fast) - int(fast_[size_t(next_)]);
    fast_[size_t(next_)] = fast;
    next_ = (next_ + 1) % kWatched;
    capped_ = fastCount_ >= kTooFastOf;
  }
  return capped_ ? std::max(0.0, kCapSeconds - sinceLastStart) : 0.0;
}

}  // namespace tl
