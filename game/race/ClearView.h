#pragma once
// Keeps the player's car in sight: every frame, once the camera brain has placed the camera it
// sits on, each opponent car and each piece of the track's scenery that stands between the lens
// and the player's car fades out (an opponent's place label with it), and back in once the line
// of sight is clear again, so that no shot shows an opponent or a cactus where the player's car
// should be.
#include <glm/glm.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/FreshOnCopy.h"
#include "engine/objects/Ref.h"

namespace tl {

class MeshRenderer;
class TextLabel3D;
template <typename T>
class TypeBuilder;

/// The line-of-sight rule, apart from the component so it can be checked on its own.
namespace sight {
/// Whether the box [lo, hi] (world) stands in the line of sight from `eye` to `target`: within
/// `radius` of the line, and nearer the eye than `clearance` short of the target.
bool Blocks(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& lo, const glm::vec3& hi,
            float radius, float clearance);
}  // namespace sight

class ClearView : public Component {
 public:
  float fadedOpacity = 0.15f;  // opacity of something in the way
  float fadeSeconds = 0.15f;   // real seconds to fade out, or back in
  float sightRadius = 0.9f;    // world units around the line of sight that count as in the way
  float clearance = 2.5f;      // world units short of the car's centre where the line of sight ends

  /// How opaque `obj` is drawn now (1 when it is not one this component fades).
  float OpacityOf(const GameObject& obj) const;

  void Awake() override;
  void OnDestroy() override;

  static void Reflect(TypeBuilder<ClearView>& t);

 private:
  struct Occluder {
    Ref<GameObject> root;
    std::vector<Ref<MeshRenderer>> renderers;
    std::vector<Ref<TextLabel3D>> labels;                // a car's place label fades with it
    std::vector<std::pair<glm::vec3, glm::vec3>> local;  // each renderer's mesh bounds
    glm::vec3 lo{0.0f}, hi{0.0f};                        // world bounds (kept for scenery)
    float opacity = 1;
    uint32_t looked = 0, blocked = 0;  // the frames it was last looked at and last in the way
  };
  void Run();
  void Gather();
  static Occluder Make(GameObject& root);
  static void Measure(Occluder& o);
  void Fade(Occluder& o, bool inTheWay, float step) const;
  void LookAtScenery(const glm::vec3& eye, const glm::vec3& target, float step);

  // What a copy starts without: its own system and lists.
  struct Runtime {
    int system = 0;
    Ref<GameObject> track;  // the track whose scenery is gathered
    size_t carsSeen = 0;    // opponents gathered
    std::vector<Occluder> scenery, cars;
    // Scenery by ground cell, so a frame looks only at what stands near the line of sight.
    std::unordered_map<int64_t, std::vector<uint32_t>> cells;
    std::vector<uint32_t> faded;  // scenery not fully drawn
    uint32_t frame = 0;
  };
  FreshOnCopy<Runtime> rt_;
};

}  // namespace tl
