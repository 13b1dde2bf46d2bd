#include "engine/ui/TextLabel3D.h"

#include "engine/camera/Camera.h"
#include "engine/objects/GameObject.h"
#include "engine/frame/Engine.h"

namespace tl {
namespace {
std::vector<Ref<TextLabel3D>>& Labels() {
  static std::vector<Ref<TextLabel3D>> list;
  return list;
}
}  // namespace

void TextLabel3D::OnEnable() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    Engine::OnReset([] { Labels().clear(); });
  }
  for (auto& r : Labels())
    if (r.get() == this) return;
  Labels().emplace_back(this);
}

std::vector<TextLabel3D*> TextLabel3D::all() {
  auto& list = Labels();
  std::erase_if(list, [](const Ref<TextLabel3D>& r) { return !r; });
  std::vector<TextLabel3D*> out;
  for (auto& r : list)
    if (TextLabel3D* l = r.get(); l->isActiveAndEnabled()) out.push_back(l);
  return out;
}

bool TextLabel3D::ScreenPosition(glm::vec3& screen, const Camera* camera) const {
  if (!camera) camera = Camera::main();
  if (!camera) return false;
  screen = camera->WorldToScreenPoint(transform().position());
  return screen.z > 0;
}

}  // namespace tl
