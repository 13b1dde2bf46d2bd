#include "engine/objects/GameObject.h"
#include "engine/tween/Tween.h"

namespace tl {

TweenAnimation::TweenAnimation(const TweenAnimation& o)
    : Component(o),
      kind(o.kind),
      endValue(o.endValue),
      duration(o.duration),
      ease(o.ease),
      delay(o.delay),
      loops(o.loops),
      loopType(o.loopType),
      autoPlay(o.autoPlay),
      relative(o.relative),
      onComplete(o.onComplete) {}

Tween TweenAnimation::Make() {
  made_ = true;
  Transform& t = transform();
  switch (kind) {
    case TweenKind::Move:
      tween_ = Tween::Move(t, endValue, duration);
      break;
    case TweenKind::LocalMove:
      tween_ = Tween::MoveLocal(t, endValue, duration);
      break;
    case TweenKind::LocalRotate:
      tween_ = Tween::RotateLocal(t, endValue, duration);
      break;
    case TweenKind::Scale:
      tween_ = Tween::Scale(t, endValue.x, duration);
      break;
    case TweenKind::ShakePosition:
      tween_ = Tween::ShakePosition(t, duration, endValue.x);
      break;
  }
  Ref<TweenAnimation> self(this);
  tween_.SetEase(ease).SetDelay(delay).SetLoops(loops, loopType).SetRelative(relative).SetAutoKill(false);
  tween_.OnComplete([self] {
    if (self) self->onComplete.Invoke();
  });
  if (!autoPlay) tween_.Pause();
  return tween_;
}

void TweenAnimation::Start() {
  if (!made_) Make();
}

void TweenAnimation::OnDestroy() { tween_.Kill(); }

// Each operation makes the tween first if Start has not run yet; a made animation that is
// not set to play at once then waits for this call.
void TweenAnimation::Play() {
  if (!made_) Make();
  tween_.Play();
}
void TweenAnimation::PlayForward() {
  if (!made_) Make();
  tween_.PlayForward();
}
void TweenAnimation::Pause() { tween_.Pause(); }
void TweenAnimation::Restart() {
  if (!tween_.active()) Make();
  tween_.Restart();
}
void TweenAnimation::Rewind() { tween_.Rewind(); }
void TweenAnimation::Complete() {
  if (!made_) Make();
  tween_.Complete();
}
void TweenAnimation::Kill() { tween_.Kill(); }

void TweenAnimation::Reflect(TypeBuilder<TweenAnimation>& t) {
  t.Field("kind", &TweenAnimation::kind)
      .Field("endValue", &TweenAnimation::endValue)
      .Field("duration", &TweenAnimation::duration)
      .Field("ease", &TweenAnimation::ease)
      .Field("delay", &TweenAnimation::delay)
      .Field("loops", &TweenAnimation::loops)
      .Field("loopType", &TweenAnimation::loopType)
      .Field("autoPlay", &TweenAnimation::autoPlay)
      .Field("relative", &TweenAnimation::relative)
      .Field("onComplete", &TweenAnimation::onComplete)
      .Op("Play", &TweenAnimation::Play)
      .Op("PlayForward", &TweenAnimation::PlayForward)
      .Op("Pause", &TweenAnimation::Pause)
      .Op("Restart", &TweenAnimation::Restart)
      .Op("Rewind", &TweenAnimation::Rewind)
      .Op("Complete", &TweenAnimation::Complete)
      .Op("Kill", &TweenAnimation::Kill);
}

void RegisterTweenTypes() { Register<TweenAnimation>("TweenAnimation"); }

}  // namespace tl
