#pragma once
// What the renderer draws, kept without a window: materials, mesh renderers with
// per-object material copies, lights, per-scene fog and ambient light, and particle
// effects that simulate their particles every frame. The windowed front-end draws
// from this state; headless runs and tests read the same state.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/render/Mesh.h"

namespace tl {

template <typename T>
class TypeBuilder;
using Color = glm::vec4;

/// A texture of a material: a picture by content path and its placement (in texture widths).
struct TextureSlot {
  std::string path;
  glm::vec2 offset{0.0f};
  glm::vec2 scale{1.0f};
};

/// Colour and textures of a surface. Loaded materials ("materials/road.json") are
/// shared by everything that uses them; change a renderer's own copy instead.
/// File: {"shader": "standard", "color": "#rrggbb", "texture": path,
///        "textures": {"_MainTex": {"path": p, "offset": [x, y], "scale": [x, y]}}}.
class Material {
 public:
  static constexpr std::string_view MainTex = "_MainTex";

  std::string name;
  std::string shader = "standard";
  Color color{1, 1, 1, 1};
  std::map<std::string, TextureSlot, std::less<>> textures;  // by texture name ("_MainTex")

  /// The picture of a texture name ("" when it has none).
  std::string GetTexture(std::string_view texName = MainTex) const;
  void SetTexture(std::string_view texName, std::string path);
  /// Placement of a texture name, in texture widths; (0, 0) and (1, 1) when it has none.
  glm::vec2 GetTextureOffset(std::string_view texName = MainTex) const;
  void SetTextureOffset(std::string_view texName, const glm::vec2& offset);
  glm::vec2 GetTextureScale(std::string_view texName = MainTex) const;
  void SetTextureScale(std::string_view texName, const glm::vec2& scale);
};

/// One draw of a mesh renderer: a mesh group and the material of its slot.
struct MeshPart {
  MeshGroup group;
  const Material* material;  // nullptr when the renderer has no materials
};

/// Draws a mesh with one material per mesh group (group k uses slot k, the last slot past the
/// end); a mesh without groups is drawn whole with the first.
class MeshRenderer : public Component {
 public:
  std::shared_ptr<Mesh> mesh;  // scene field "mesh": a content path ("meshes/x.json")
  std::vector<std::shared_ptr<Material>> sharedMaterials;  // scene field "materials"
  bool castShadows = true;
  float fade = 1;  // opacity over the materials' own, set at run time: 1 as they are, 0 not drawn

  /// The first material as this object's own copy, made on first use (a shared one is never changed).
  Material& material();
  /// All materials as this object's own copies, made on first use; index with .at().
  const std::vector<std::shared_ptr<Material>>& materials();
  /// The first material as it is, shared or own (nullptr when there is none).
  Material* sharedMaterial() const {
    return sharedMaterials.empty() ? nullptr : sharedMaterials.front().get();
  }
  /// Whether slot i holds this object's own copy.
  bool ownsMaterial(size_t i) const;
  /// What to draw, one part per mesh group (empty without a mesh).
  std::vector<MeshPart> parts() const;

  /// Every active and enabled mesh renderer (what the window draws).
  static std::vector<MeshRenderer*> all();
  void OnEnable() override;

  MeshRenderer() = default;
  MeshRenderer(const MeshRenderer& o);
  static void Reflect(TypeBuilder<MeshRenderer>& t);

 private:
  std::shared_ptr<Material>& OwnCopy(size_t i);
  std::vector<std::weak_ptr<Material>> copies_;
  uint32_t listed_ = 0;  // generation of the renderer list it is on (0: none)
};

class Light : public Component {
 public:
  enum class Type { Directional, Point, Spot };
  Type type = Type::Directional;  // scene field "lightType"; directional lights shine along +Z
  Color color{1, 0.96f, 0.84f, 1};
  float intensity = 1;
  float range = 10;      // world units (point and spot)
  float spotAngle = 30;  // degrees, full cone
  bool shadows = false;

  /// Every active and enabled light.
  static std::vector<Light*> all();
  void OnEnable() override;
  static void Reflect(TypeBuilder<Light>& t);
};

enum class FogMode { Linear, Exponential, ExponentialSquared };

/// Ambient light, sky and fog of a scene.
struct SceneLighting {
  Color ambientLight{0.4f, 0.4f, 0.45f, 1};
  Color skyColor{0.5f, 0.7f, 0.9f, 1};
  bool fog = false;
  Color fogColor{0.5f, 0.5f, 0.5f, 1};
  FogMode fogMode = FogMode::ExponentialSquared;
  float fogDensity = 0.01f;    // exponential modes, per world unit
  float fogStartDistance = 0;  // linear, world units
  float fogEndDistance = 300;  // linear, world units
  /// How much of the surface colour is left at a distance: 1 clear … 0 all fog.
  float FogFactor(float distance) const;
};

/// The look of a scene, placed in it as a component; the most recently enabled active one counts.
class SceneAtmosphere : public Component, public SceneLighting {
 public:
  /// The lighting of the scene now (defaults when no SceneAtmosphere is active).
  static SceneLighting Current();
  void OnEnable() override;
  static void Reflect(TypeBuilder<SceneAtmosphere>& t);
};

/// Most particles one effect may hold (and emit in one frame) from scene data.
inline constexpr int kMaxParticles = 10000;
/// Highest emission rate scene data may give, particles per second.
inline constexpr float kMaxEmissionRate = 1e6f;

struct Particle {
  glm::vec3 position{0.0f};  // world, or local to the system (simulationSpace)
  glm::vec3 velocity{0.0f};  // units per second, same space
  Color color{1.0f};
  float size = 1;
  float age = 0, lifetime = 1;  // seconds
};

/// Settings of a particle effect (what Instantiate copies).
struct ParticleSettings {
  enum class Shape { Cone, Sphere };
  enum class Space { Local, World };
  bool playOnAwake = true;  // plays each time the object is shown
  bool looping = true;
  float duration = 5;       // seconds of one cycle
  float startLifetime = 2;  // seconds
  float startSpeed = 5;     // units per second
  float startSize = 1;      // world units
  Color startColor{1, 1, 1, 1};
  float emissionRate = 10;    // particles per second while emitting
  int burstCount = 0;         // particles emitted at once at burstTime of each cycle
  float burstTime = 0;        // seconds into the cycle
  int maxParticles = 1000;    // at most kMaxParticles from scene data
  float gravityModifier = 0;  // × 9.81 units/s² downwards
  Shape shape = Shape::Cone;  // cone: along +Z from a disc; sphere: outwards from a ball
  float shapeRadius = 1;      // world units
  float shapeAngle = 25;      // degrees from +Z (cone)
  Space simulationSpace = Space::Local;
  bool fadeOut = false;  // alpha falls to 0 over each particle's life
  int randomSeed = 1;    // each Play from stopped restarts this sequence
  /// Same settings, field by field.
  bool operator==(const ParticleSettings&) const = default;
};

/// A particle effect. Simulated with game time, so it is deterministic and runs headless;
/// the renderer draws particles() as camera-facing squares. Frames nobody looks at are
/// simulated when the effect is next read, moved or told to play, stop or emit (with the
/// same steps and poses), so unseen effects in headless runs cost next to nothing.
class ParticleEffect : public Component, public ParticleSettings {
 public:
  /// Starts emitting (this and the effects on its children); a playing effect goes on.
  void Play();
  /// Stops emitting (this and its children); live particles run out their lifetime.
  void Stop();
  /// Removes every particle (this and its children).
  void Clear();
  /// Emits count particles now, playing or not.
  void Emit(int count);
  /// Playing: from Play until Stop, or until a non-looping cycle ended and its particles died.
  bool isPlaying() const { return CaughtUp().playing_; }
  bool isEmitting() const { return CaughtUp().emitting_; }
  /// Playing or any particle left.
  bool IsAlive() const { return isPlaying() || !particles_.empty(); }
  const std::vector<Particle>& particles() const { return CaughtUp().particles_; }
  size_t particleCount() const { return particles().size(); }
  /// A particle's world position.
  glm::vec3 WorldPosition(const Particle& p) const;
  /// Seconds into the current cycle.
  float time() const { return CaughtUp().time_; }
  /// Every active and enabled particle effect (what the window draws).
  static std::vector<ParticleEffect*> all();

  ParticleEffect() = default;
  ParticleEffect(const ParticleEffect& o) : Component(o), ParticleSettings(o) {}
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  static void Reflect(TypeBuilder<ParticleEffect>& t);

  /// Advances the simulation by dt seconds now (Update defers its frames until a read).
  void Simulate(float dt);

 private:
  struct Pose {
    glm::mat4 matrix{1.0f};
    glm::quat rotation{1, 0, 0, 0};
  };
  Pose CurrentPose() const;
  /// Runs the deferred frames; reads are const, the simulation behind them is not.
  const ParticleEffect& CaughtUp() const;
  void CatchUp();
  void Step(float dt, const Pose& pose);
  void PlaySelf();
  void EmitOne(const Pose& pose);
  int Room() const;   // particles that can still be emitted
  float NextFloat();  // 0 <= r < 1
  std::vector<Particle> particles_;
  bool playing_ = false, emitting_ = false, burstDone_ = false;
  float time_ = 0, emitCarry_ = 0;
  uint64_t rng_ = 1;
  /// Frames of dt seconds after which the effect is idle whatever it does (INT_MAX: maybe never).
  int StepsUntilIdle(float dt) const;
  // Deferred frames: pendingSteps_ steps of pendingDt_ seconds, all at one pose and with the
  // settings they were made with.
  int pendingSteps_ = 0;
  float pendingDt_ = 0;
  uint64_t pendingStamp_ = 0;
  Pose pendingPose_;
  ParticleSettings pendingSettings_;
  int idleAfter_ = 0;          // owed frames past which more frames change nothing
  bool clearPending_ = false;  // disabled with frames owed: cleared once they have run
  uint32_t listed_ = 0;        // generation of the effect list it is on (0: none)
};

/// Registers MeshRenderer, Light, SceneAtmosphere, ParticleEffect and the mesh and
/// material asset loaders (idempotent).
void RegisterRenderTypes();

}  // namespace tl
