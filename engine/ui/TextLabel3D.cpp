/*
 * Keeps a shared list of labels that have been enabled, works out where and how a label draws for
 * a camera, and spreads label boxes that overlap. OnEnable adds a label once; all() drops dead
 * references and skips labels that are disabled but still listed.
 */
#include "engine/ui/TextLabel3D.h"

#include <algorithm>
#include <cmath>

#include "engine/camera/Camera.h"
#include "engine/frame/Engine.h"
#include "engine/objects/GameObject.h"
#include "engine/objects/RefList.h"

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
  AddPruned(Labels(), this);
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
  // Written even when the label is behind the camera and the answer is false; untouched when there
  // is no camera.
  screen = camera->WorldToScreenPoint(transform().position());
  return screen.z > 0;
}

TextLabel3D::Look TextLabel3D::LookAt(float depth, float fovDegrees, int screenHeight) const {
  if (!(depth > 0) || screenHeight <= 0) return {};
  // At depth 1 the view is 2·tan(fov/2) units tall. With 1080 pixels and 90 degrees that is 540
  // pixels a unit, so a 1-unit line at depth 20 is 27 pixels, between the default limits of 19.44
  // and 48.6.
  const float pixelsPerUnitAtOne = float(screenHeight) / (2 * std::tan(glm::radians(fovDegrees) * 0.5f));
  const float natural = characterSize * pixelsPerUnitAtOne / depth;
  if (natural < 4) return {};  // too far to read
  const float h = float(screenHeight);
  const float size = std::clamp(natural, minScreenHeight * h, std::max(minScreenHeight, maxScreenHeight) * h);
  float alpha = std::clamp(fade, 0.0f, 1.0f);
  // With the defaults 8 and 3, depth 5.5 gives half the opacity. The other branch is a hard cut,
  // which avoids dividing by zero when both are equal.
  if (fadeFrom > fadeTo)
    alpha *= std::clamp((depth - fadeTo) / (fadeFrom - fadeTo), 0.0f, 1.0f);
  else if (depth <= fadeTo)
    alpha = 0;
  if (alpha <= 0) return {};
  return {size, alpha};
}

void SpreadLabels(std::vector<LabelSpot>& spots) {
  std::vector<size_t> order(spots.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return spots[a].depth < spots[b].depth; });
  std::vector<const LabelSpot*> placed;
  auto overlapping = [&](const LabelSpot& l) -> const LabelSpot* {
    for (const LabelSpot* p : placed)
      if (std::abs(p->centre.x - l.centre.x) < p->half.x + l.half.x &&
          std::abs(p->centre.y - l.centre.y) < p->half.y + l.half.y)
        return p;
    return nullptr;
  };
  for (size_t i : order) {
    LabelSpot& l = spots[i];
    const float start = l.centre.y;
    // Each lift clears one label, so as many tries as labels placed always settle.
    for (size_t tries = 0; tries <= placed.size(); ++tries) {
      const LabelSpot* in = overlapping(l);
      if (!in) break;
      l.centre.y = in->centre.y + in->half.y + l.half.y;
    }
    // A box with half.y 10 is 20 tall and may rise 40. A hidden label is not placed, so it pushes
    // no later one.
    l.shown = l.centre.y - start <= 4 * l.half.y && !overlapping(l);
    if (l.shown) placed.push_back(&l);
  }
}

}  // namespace tl
