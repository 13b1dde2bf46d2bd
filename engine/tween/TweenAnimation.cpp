/*
 * Builds one tween from a component's fields and passes play requests on to it. Make stores the
 * handle and a made flag in rt_; Start, Play, PlayForward and Complete call it while that flag is
 * unset, so whichever runs first builds the tween. The fields that shape the motion are read only
 * in Make, so changing them later does not alter a tween that already exists.
 */
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"

namespace tl {

Tween TweenAnimation::Make() {
  rt_.made = true;
  Transform& t = transform();
  switch (kind) {
    case TweenKind::Move:
      rt_.tween = Tween::Move(t, endValue, duration);
      break;
    case TweenKind::LocalMove:
      rt_.tween = Tween::MoveLocal(t, endValue, duration);
      break;
    case TweenKind::LocalRotate:
      rt_.tween = Tween::RotateLocal(t, endValue, duration);
      break;
    case TweenKind::Scale:
      rt_.tween = Tween::Scale(t, endValue.x, duration);
      break;
    case TweenKind::ShakePosition:
      rt_.tween = Tween::ShakePosition(t, duration, endValue.x);
      break;
  }
  // The tween stores this callback, so it holds a Ref that is tested on each call instead of a raw
  // this.
  Ref<TweenAnimation> self(this);
  // With auto-kill off the handle stays alive at the end, which lets Restart and Rewind work on a
  // finished animation.
  rt_.tween.SetEase(ease).SetDelay(delay).SetLoops(loops, loopType).SetRelative(relative).SetAutoKill(false);
  rt_.tween.OnComplete([self] {
    if (self) self->onComplete.Invoke();
  });
  // A new tween plays at once, so it is paused here; a Play that triggered Make resumes it
  // straight afterwards.
  if (!autoPlay) rt_.tween.Pause();
  return rt_.tween;
}

void TweenAnimation::Start() {
  if (!rt_.made) Make();
}

void TweenAnimation::OnDestroy() { rt_.tween.Kill(); }

// Each operation makes the tween first if Start has not run yet; a made animation that is
// not set to play at once then waits for this call.
void TweenAnimation::Play() {
  if (!rt_.made) Make();
  rt_.tween.Play();
}
void TweenAnimation::PlayForward() {
  if (!rt_.made) Make();
  rt_.tween.PlayForward();
}
void TweenAnimation::Pause() { rt_.tween.Pause(); }
void TweenAnimation::Restart() {
  // Tests the handle, not the made flag: after Kill the flag is still set but the tween has ended,
  // so this call builds a new one, while Play would be ignored.
  if (!rt_.tween.active()) Make();
  rt_.tween.Restart();
}
void TweenAnimation::Rewind() { rt_.tween.Rewind(); }
void TweenAnimation::Complete() {
  if (!rt_.made) Make();
  rt_.tween.Complete();
}
void TweenAnimation::Kill() { rt_.tween.Kill(); }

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

void RegisterTweenTypes() {
  RegisterOnce([] { Register<TweenAnimation>("TweenAnimation"); });
}

}  // namespace tl
