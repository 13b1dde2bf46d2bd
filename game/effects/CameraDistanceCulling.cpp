/*
 * Turns the layer and distance pairs of scene data into a table with one slot per render layer and
 * gives it to the camera on the same object. FieldTraits reads and writes the pairs; Start does
 * the rest once, so later changes to cullDefi do not reach the camera.
 */
#include "game/effects/CameraDistanceCulling.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/camera/Camera.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"

namespace tl {

/// Scene data writes an entry as {"_layer": 8, "distance": 120}.
template <>
struct FieldTraits<CameraDistanceCulling::cullDef> {
  static void Load(CameraDistanceCulling::cullDef& v, const json& j, LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected {\"_layer\": n, \"distance\": d}");
    // A key left out keeps the value v already had.
    for (auto& [key, value] : j.items()) {
      PathScope s(ctx, key);
      if (key == "_layer")
        FieldTraits<int>::Load(v._layer, value, ctx);
      else if (key == "distance")
        FieldTraits<float>::Load(v.distance, value, ctx);
      else
        ctx.Fail("unknown key (expected _layer, distance)");
    }
  }
  static json Save(const CameraDistanceCulling::cullDef& v) {
    return {{"_layer", v._layer}, {"distance", v.distance}};
  }
};

void CameraDistanceCulling::Start() {
  Camera* camera = GetComponent<Camera>();
  if (!camera)
    throw MissingReference(fmt::format("missing reference: {} has no Camera", gameObject().path()));
  for (const cullDef& e : cullDefi) {
    // Checked before anything reaches the camera: a bad entry leaves it untouched.
    if (e._layer < 0 || e._layer >= int(_distances.size()))
      throw std::out_of_range(
          fmt::format("{}: cull layer {} is outside 0 … 31", gameObject().path(), e._layer));
    // An entry for layer 8 with distance 120 sets slot 8 to 120; if a layer is listed twice, the
    // later entry wins.
    _distances[size_t(e._layer)] = e.distance;
  }
  // Layers without an entry are still 0 here.
  camera->cullDistances = _distances;
}

void CameraDistanceCulling::Reflect(TypeBuilder<CameraDistanceCulling>& t) {
  t.Field("cullDefi", &CameraDistanceCulling::cullDefi);
}

}  // namespace tl
