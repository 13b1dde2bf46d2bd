#include "engine/ui/TextLabel3D.h"

#include "engine/camera/Camera.h"
#include "engine/objects/GameObject.h"

namespace tl {

bool TextLabel3D::ScreenPosition(glm::vec3& screen, const Camera* camera) const {
  if (!camera) camera = Camera::main();
  if (!camera) return false;
  screen = camera->WorldToScreenPoint(transform().position());
  return screen.z > 0;
}

}  // namespace tl
