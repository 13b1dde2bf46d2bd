// Race camera and wind effect of the level manager. Kept apart from the path code:
// the camera and tween headers both declare LookRotation.
#include "engine/camera/VirtualCamera.h"
#include "engine/objects/GameObject.h"
#include "game/race/GameManager1.h"

namespace tl {

namespace {
void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}
}  // namespace

void GameManager1::StartWind() {
  if (camera && camera->transform().childCount() > 0) camera->transform().GetChild(0).gameObject().SetActive(true);
  Show(nosBlurEffect, true);
}

void GameManager1::StopWind() {
  if (camera && camera->transform().childCount() > 0) camera->transform().GetChild(0).gameObject().SetActive(false);
  Show(nosBlurEffect, false);
}

void GameManager1::StartCameraFollow() { Show(camVirtual, true); }

void GameManager1::StopCameraFollow() {
  Show(camVirtual, false);
  StopWind();
}

void GameManager1::CameraFollowTransform(Transform* t) {
  VirtualCamera* cam = camVirtual ? camVirtual->GetComponent<VirtualCamera>() : nullptr;
  if (!cam) return;
  cam->follow = t;
  cam->lookAt = t;
}

}  // namespace tl
