/*
 * Holds the state behind the render components: named texture slots of materials, per-renderer
 * material copies, lists of enabled components, and a CPU particle simulation. Components put
 * themselves on a static list in OnEnable; queries such as all() and Current() walk that list and
 * skip what is gone or inactive, and an engine reset empties the lists. Particle effects mostly
 * just count frames in Update: the steps owed are run together by CatchUp, before the effect's
 * state is changed or read through CaughtUp. RegisterRenderTypes gives the component types and the
 * mesh and material loaders to the engine.
 */
#include "engine/render/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "engine/frame/Engine.h"
#include "engine/objects/GameObject.h"
#include "engine/objects/RefList.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"

TL_ENUM_NAMES(tl::Light::Type, "directional", "point", "spot");
TL_ENUM_NAMES(tl::FogMode, "linear", "exponential", "exponentialSquared");
TL_ENUM_NAMES(tl::ParticleSettings::Shape, "cone", "sphere");
TL_ENUM_NAMES(tl::ParticleSettings::Space, "local", "world");

namespace tl {

// ---- material -----------------------------------------------------------------------

std::string Material::GetTexture(std::string_view n) const {
  auto it = textures.find(n);
  return it == textures.end() ? std::string() : it->second.path;
}
void Material::SetTexture(std::string_view n, std::string path) {
  // Creates the entry when the name is new, so setting one property leaves the others at the
  // entry's defaults. The getters use find instead, so that asking for an unknown name adds
  // nothing.
  textures[std::string(n)].path = std::move(path);
}
glm::vec2 Material::GetTextureOffset(std::string_view n) const {
  auto it = textures.find(n);
  return it == textures.end() ? glm::vec2(0) : it->second.offset;
}
void Material::SetTextureOffset(std::string_view n, const glm::vec2& o) {
  textures[std::string(n)].offset = o;
}
glm::vec2 Material::GetTextureScale(std::string_view n) const {
  auto it = textures.find(n);
  return it == textures.end() ? glm::vec2(1) : it->second.scale;
}
void Material::SetTextureScale(std::string_view n, const glm::vec2& s) { textures[std::string(n)].scale = s; }

// ---- mesh renderer -------------------------------------------------------------------

MeshRenderer::MeshRenderer(const MeshRenderer& o)
    : Component(o), mesh(o.mesh), sharedMaterials(o.sharedMaterials), castShadows(o.castShadows) {
  // A copy gets copies of the original's own materials, so the two never share one.
  for (size_t i = 0; i < sharedMaterials.size(); ++i)
    if (o.ownsMaterial(i)) OwnCopy(i);
}

// A slot is owned when it still holds a copy made by OwnCopy; assigning another material to the
// slot ends that by itself. An expired entry locks to null and cannot match, because an empty slot
// has already been turned away.
bool MeshRenderer::ownsMaterial(size_t i) const {
  if (i >= sharedMaterials.size() || !sharedMaterials[i]) return false;
  for (auto& w : copies_)
    if (w.lock() == sharedMaterials[i]) return true;
  return false;
}

std::vector<MeshPart> MeshRenderer::parts() const {
  std::vector<MeshPart> out;
  if (!mesh) return out;
  for (const MeshGroup& g : mesh->drawGroups()) {
    // out.size() is the index of the current group. Groups beyond the last material reuse it:
    // three groups with two materials get slots 0, 1, 1. The material pointers are borrowed from
    // sharedMaterials.
    const size_t slot = std::min(out.size(), sharedMaterials.empty() ? 0 : sharedMaterials.size() - 1);
    out.push_back({g, sharedMaterials.empty() ? nullptr : sharedMaterials[slot].get()});
  }
  return out;
}

// Replaces the slot's material with a private copy unless it is one already, so repeated calls
// return the same object. An empty slot gets a default material, and an index past the end throws.
// Copying a renderer's own copy adds the suffix again: "Red (Instance)" becomes "Red (Instance)
// (Instance)".
std::shared_ptr<Material>& MeshRenderer::OwnCopy(size_t i) {
  auto& slot = sharedMaterials.at(i);
  if (!ownsMaterial(i)) {
    auto copy = slot ? std::make_shared<Material>(*slot) : std::make_shared<Material>();
    copy->name = (slot ? slot->name : std::string("Default")) + " (Instance)";
    slot = copy;
    // Copies are tracked weakly, so one that has been replaced can be freed; dropping the expired
    // entries here keeps the list from growing with every replacement.
    std::erase_if(copies_, [](const std::weak_ptr<Material>& w) { return w.expired(); });
    copies_.push_back(copy);
  }
  return slot;
}

Material& MeshRenderer::material() {
  // OwnCopy needs a slot to fill, so an empty list first gets a null one.
  if (sharedMaterials.empty()) sharedMaterials.emplace_back();
  return *OwnCopy(0);
}

// Makes every slot private before handing out the list, so changes through it do not reach other
// renderers. Unlike material(), it leaves an empty list empty.
const std::vector<std::shared_ptr<Material>>& MeshRenderer::materials() {
  for (size_t i = 0; i < sharedMaterials.size(); ++i) OwnCopy(i);
  return sharedMaterials;
}

// ---- lights and scene lighting ----------------------------------------------------------

namespace {
std::vector<Ref<Light>>& Lights() {
  static std::vector<Ref<Light>> list;
  return list;
}
std::vector<Ref<SceneAtmosphere>>& SettingsList() {
  static std::vector<Ref<SceneAtmosphere>> list;
  return list;
}
std::vector<Ref<MeshRenderer>>& Renderers() {
  static std::vector<Ref<MeshRenderer>> list;
  return list;
}
std::vector<Ref<ParticleEffect>>& Effects() {
  static std::vector<Ref<ParticleEffect>> list;
  return list;
}
// Lists keep what was ever enabled and is not gone; reads skip the inactive and drop the gone.
// A component remembers the list generation it joined, so enabling is O(1) however long the
// list (a scene load enables thousands); a reset starts a new generation.
uint32_t g_listGeneration = 1;
template <typename T>
void Enlist(std::vector<Ref<T>>& list, T* c, uint32_t& listed) {
  // A component that is disabled and enabled again is still on the list, so it must not be added
  // twice.
  if (listed == g_listGeneration) return;
  listed = g_listGeneration;
  AddPruned(list, c);
}
template <typename T>
std::vector<T*> Enabled(std::vector<Ref<T>>& list) {
  // Dropping dead references first is what lets the loop below dereference r.get() without a null
  // check.
  std::erase_if(list, [](const Ref<T>& r) { return !r; });
  std::vector<T*> out;
  for (auto& r : list)
    if (T* c = r.get(); c->isActiveAndEnabled()) out.push_back(c);
  return out;
}
// Called from each OnEnable and from registration; the flag keeps the reset handler from being
// installed more than once.
void InstallRender() {
  static bool done = false;
  if (done) return;
  done = true;
  Engine::OnReset([] {
    // Must go with the clearing: a component that outlives the reset would otherwise still carry
    // the current generation, and Enlist would leave it off the emptied list.
    ++g_listGeneration;
    Lights().clear();
    SettingsList().clear();
    Renderers().clear();
    Effects().clear();
  });
}
}  // namespace

void Light::OnEnable() {
  InstallRender();
  auto& l = Lights();
  // Removing the light before appending it avoids duplicates and moves it to the end, so the list
  // is in order of latest enabling.
  std::erase_if(l, [this](const Ref<Light>& r) { return !r || r.get() == this; });
  l.emplace_back(this);
}

void MeshRenderer::OnEnable() {
  InstallRender();
  Enlist(Renderers(), this, listed_);
}
std::vector<MeshRenderer*> MeshRenderer::all() { return Enabled(Renderers()); }
std::vector<ParticleEffect*> ParticleEffect::all() { return Enabled(Effects()); }

std::vector<Light*> Light::all() {
  std::vector<Light*> out;
  for (auto& r : Lights())
    if (Light* l = r.get(); l && l->isActiveAndEnabled()) out.push_back(l);
  return out;
}

// Share of the surface colour left at distance d: 1 is no fog, 0 is full fog. A linear fog from 10
// to 50 gives (50 − 20) / 40 = 0.75 at distance 20. At distance 0 it gives 1.25, which the final
// clamp brings back to 1.
float SceneLighting::FogFactor(float d) const {
  if (!fog) return 1;
  d = std::max(d, 0.0f);
  float f = 1;
  switch (fogMode) {
    case FogMode::Linear:
      // With the end not beyond the start, the fog becomes a hard edge at the end distance, which
      // also avoids dividing by zero.
      f = fogEndDistance > fogStartDistance ? (fogEndDistance - d) / (fogEndDistance - fogStartDistance)
                                            : (d < fogEndDistance ? 1.0f : 0.0f);
      break;
    case FogMode::Exponential:
      f = std::exp(-fogDensity * d);
      break;
    case FogMode::ExponentialSquared:
      f = std::exp(-(fogDensity * d) * (fogDensity * d));
      break;
  }
  return std::clamp(f, 0.0f, 1.0f);
}

void SceneAtmosphere::OnEnable() {
  InstallRender();
  auto& l = SettingsList();
  std::erase_if(l, [this](const Ref<SceneAtmosphere>& r) { return !r || r.get() == this; });
  l.emplace_back(this);
}

SceneLighting SceneAtmosphere::Current() {
  auto& l = SettingsList();
  // Searched from the back, so the most recently enabled settings win; when those are disabled,
  // the ones enabled before them apply again. With none active, the defaults are returned.
  for (auto it = l.rbegin(); it != l.rend(); ++it)
    if (SceneAtmosphere* s = it->get(); s && s->isActiveAndEnabled()) return *s;
  return {};
}

// ---- particles ---------------------------------------------------------------------------

namespace {
// SplitMix64: the state advances by a fixed step and the mixed value is returned, so the same seed
// gives the same sequence. The arithmetic relies on unsigned wraparound.
uint64_t SplitMix(uint64_t& s) {
  uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
}  // namespace

// Keeps the top 24 bits, as many as a float holds exactly, so the result is at least 0 and below
// 1. Keeping more bits could round up to 1.
float ParticleEffect::NextFloat() { return float(SplitMix(rng_) >> 40) / float(1ull << 24); }

ParticleEffect::Pose ParticleEffect::CurrentPose() const {
  return {transform().localToWorldMatrix(), transform().rotation()};
}

// Checking pendingSteps_ is enough, since OnDisable leaves a clear pending only while steps are
// owed.
const ParticleEffect& ParticleEffect::CaughtUp() const {
  if (pendingSteps_) const_cast<ParticleEffect*>(this)->CatchUp();
  return *this;
}

void ParticleEffect::CatchUp() {
  const int steps = pendingSteps_;
  // Zeroed before the steps run, so the debt is settled once.
  pendingSteps_ = 0;
  if (steps) {
    // The owed frames run with the settings they were made with (code may have changed them since).
    ParticleSettings& settings = *this;
    // The reference to the base class limits the swap to the settings; the simulation state stays
    // in place. The second swap puts the live settings back.
    std::swap(settings, pendingSettings_);
    for (int i = 0; i < steps; ++i) Step(pendingDt_, pendingPose_);
    std::swap(settings, pendingSettings_);
  }
  // Comes after the owed steps so that rng_ has advanced as if they had run on time.
  if (clearPending_) {
    clearPending_ = false;
    playing_ = emitting_ = false;
    particles_.clear();
  }
}

void ParticleEffect::PlaySelf() {
  CatchUp();
  // An effect still waiting for its last particles counts as playing, so it does not restart.
  // Particles left from a Stop are kept when a new run begins.
  if (playing_) return;
  playing_ = emitting_ = true;
  burstDone_ = false;
  time_ = emitCarry_ = 0;
  rng_ = uint64_t(uint32_t(randomSeed));
}

void ParticleEffect::Play() {
  for (ParticleEffect* p : gameObject().GetComponentsInChildren<ParticleEffect>()) p->PlaySelf();
}

void ParticleEffect::Stop() {
  for (ParticleEffect* p : gameObject().GetComponentsInChildren<ParticleEffect>()) {
    // The owed frames must run while the effect still counts as emitting. Particles already alive
    // stay and age out in later updates.
    p->CatchUp();
    p->playing_ = p->emitting_ = false;
  }
}

void ParticleEffect::Clear() {
  for (ParticleEffect* p : gameObject().GetComponentsInChildren<ParticleEffect>()) {
    p->CatchUp();
    p->particles_.clear();
  }
}

// How many particles may still be added. A negative maximum counts as 0, and a maximum lowered
// below the live count gives 0 without removing particles.
int ParticleEffect::Room() const { return std::max(std::max(maxParticles, 0) - int(particles_.size()), 0); }

void ParticleEffect::Emit(int count) {
  // Owed steps may kill or emit particles, so the room is counted after them. This also makes the
  // next Update start a new group, with an idle estimate that includes the new particles.
  CatchUp();
  // Past the cap nothing would be emitted, so no work is done for it either.
  const int n = std::min(count, Room());
  const Pose pose = CurrentPose();
  for (int i = 0; i < n; ++i) EmitOne(pose);
}

// The order of the NextFloat calls is part of the result: changing it gives the same seed a
// different effect.
void ParticleEffect::EmitOne(const Pose& pose) {
  if (int(particles_.size()) >= std::max(maxParticles, 0)) return;
  constexpr float kTau = 2 * std::numbers::pi_v<float>;
  Particle p;
  glm::vec3 pos(0), dir(0, 0, 1);
  if (shape == Shape::Sphere) {
    // Uniform direction, uniform point in the ball.
    const float z = NextFloat() * 2 - 1, a = NextFloat() * kTau, r = std::sqrt(1 - z * z);
    dir = {r * std::cos(a), r * std::sin(a), z};
    // Volume grows with the cube of the radius, hence the cube root: a draw of 0.5 lands at 0.79
    // of the radius.
    pos = dir * (shapeRadius * std::cbrt(NextFloat()));
  } else {
    // Area grows with the square of the radius, hence the square root: a draw of 0.25 lands at
    // half the radius.
    const float a = NextFloat() * kTau, rr = shapeRadius * std::sqrt(NextFloat());
    pos = {rr * std::cos(a), rr * std::sin(a), 0};
    // Tilt is uniform in angle from the +Z axis, so directions crowd towards the axis. It does not
    // depend on the position in the disc.
    const float tilt = glm::radians(shapeAngle) * NextFloat(), b = NextFloat() * kTau;
    dir = {std::sin(tilt) * std::cos(b), std::sin(tilt) * std::sin(b), std::cos(tilt)};
  }
  p.velocity = dir * startSpeed;
  p.position = pos;
  // World particles are converted once, at birth, and then ignore the emitter's movement. Velocity
  // is only rotated, so the transform's scale moves the starting point but does not change the
  // speed.
  if (simulationSpace == Space::World) {
    p.position = glm::vec3(pose.matrix * glm::vec4(pos, 1.0f));
    p.velocity = pose.rotation * p.velocity;
  }
  p.color = startColor;
  p.size = startSize;
  // The floor keeps the fade in Step from dividing by zero.
  p.lifetime = std::max(startLifetime, 1e-3f);
  particles_.push_back(p);
}

glm::vec3 ParticleEffect::WorldPosition(const Particle& p) const {
  return simulationSpace == Space::World ? p.position : transform().TransformPoint(p.position);
}

void ParticleEffect::Simulate(float dt) {
  CatchUp();
  Step(dt, CurrentPose());
}

// Ages and removes particles, moves the survivors, then emits, so a new particle stays at its
// starting point until the next step. The test also rejects a NaN dt.
void ParticleEffect::Step(float dt, const Pose& pose) {
  if (!(dt > 0)) return;
  // The predicate does the ageing itself, which relies on it running once per particle.
  std::erase_if(particles_, [dt](Particle& p) { return (p.age += dt) >= p.lifetime; });
  glm::vec3 g(0, -9.81f * gravityModifier, 0);
  // Local particles move in the emitter's frame, so gravity is turned into that frame to keep
  // pulling down in the world.
  if (simulationSpace == Space::Local) g = glm::inverse(pose.rotation) * g;
  for (Particle& p : particles_) {
    // Velocity changes first and the position uses the new value: from rest, with dt 0.1 and
    // normal gravity, the first step moves 0.0981 down. Swapping the two lines would change every
    // path.
    p.velocity += g * dt;
    p.position += p.velocity * dt;
    if (fadeOut) p.color.a = startColor.a * (1 - p.age / p.lifetime);
  }
  if (emitting_) {
    const float cycle = std::max(duration, 1e-3f);
    float left = dt;
    // Splits the step where a cycle ends. With duration 1, time_ 0.9 and dt 0.3, the first pass
    // covers 0.1 and a looping effect spends the other 0.2 in the next cycle; one that does not
    // loop stops there.
    while (left > 0 && emitting_) {
      const float step = std::min(left, cycle - time_);
      time_ += step;
      left -= step;
      // Fires once per cycle; a burstTime beyond the cycle's length is not reached.
      if (!burstDone_ && time_ >= burstTime) {
        burstDone_ = true;
        for (int i = 0, n = std::min(burstCount, Room()); i < n; ++i) EmitOne(pose);
      }
      // The fraction carries over between steps: at rate 50 and 60 frames a second each adds 0.83,
      // so the first three steps emit 0, 1 and 1.
      emitCarry_ += std::max(emissionRate, 0.0f) * step;
      // What does not fit is dropped, not carried, so a huge rate costs one frame's maximum.
      const float whole = std::floor(emitCarry_);
      emitCarry_ -= whole;
      // The minimum is taken as float, before the cast, because a huge count would not fit an int.
      const int n = int(std::min(whole, float(Room())));
      for (int i = 0; i < n; ++i) EmitOne(pose);
      if (time_ >= cycle) {
        if (looping) {
          time_ = 0;
          burstDone_ = false;
        } else {
          emitting_ = false;
        }
      }
    }
  }
  if (playing_ && !emitting_ && particles_.empty()) playing_ = false;
}

void ParticleEffect::Update() {
  if (clearPending_) CatchUp();  // frames from before a disable are not this frame's group
  const float dt = Time::deltaTime();
  if (!(dt > 0)) return;
  if (!pendingSteps_ && !playing_ && particles_.empty()) return;  // idle: a step changes nothing
  // Deferred while the settings, the step and the pose stay the same; a change runs what is owed first.
  if (pendingSteps_ && !(static_cast<const ParticleSettings&>(*this) == pendingSettings_)) CatchUp();
  // The frames owed leave the effect idle (a crash effect long played out): this one is a no-op.
  if (pendingSteps_ && pendingSteps_ >= idleAfter_) return;
  const uint64_t stamp = transform().changeStamp();
  // Compared exactly, since all steps of a group are replayed with one dt.
  if (pendingSteps_ && dt != pendingDt_) CatchUp();
  bool posed = false;  // pendingPose_ already holds this frame's pose
  if (pendingSteps_ && stamp != pendingStamp_) {
    // A pose set again to the very same values (a parked car's, every frame) owes nothing yet.
    const Pose now = CurrentPose();
    // A byte comparison may see 0 and −0 as different; that costs an early catch-up, not a
    // different result.
    if (std::memcmp(&now, &pendingPose_, sizeof(Pose)) == 0) {
      pendingStamp_ = stamp;
    } else {
      CatchUp();  // runs at the owed pose, then this frame's takes its place
      pendingPose_ = now;
      posed = true;
    }
  }
  // First frame of a group: nothing is owed, so the state is current and StepsUntilIdle can work
  // from it. The values stored here apply to every step counted until the next catch-up.
  if (!pendingSteps_) {
    pendingDt_ = dt;
    pendingStamp_ = stamp;
    if (!posed) pendingPose_ = CurrentPose();
    pendingSettings_ = *this;
    idleAfter_ = StepsUntilIdle(dt);
  }
  ++pendingSteps_;
}

// Estimates high on purpose: an extra step on an idle effect changes nothing, while one too few
// would lose a frame. One particle with 2 seconds left at dt 0.1 gives ceil(20.2) + 3 = 24.
int ParticleEffect::StepsUntilIdle(float dt) const {
  constexpr int kNever = std::numeric_limits<int>::max();
  if (emitting_ && looping) return kNever;
  // Seconds until the last particle is gone; NaN (bad settings) counts as never.
  float left = 0;
  for (const Particle& p : particles_)
    if (const float r = p.lifetime - p.age; !(r <= left)) left = r;
  if (emitting_)
    if (const float r = std::max(duration, 1e-3f) - time_ + std::max(startLifetime, 1e-3f); !(r <= left))
      left = r;
  // With room for the rounding of the ages and the cycle time summed step by step.
  const double steps = std::ceil(double(left) / double(dt) * 1.01) + 3;
  // Tested as double because a larger value might not fit an int.
  return steps < 1e9 ? int(steps) : kNever;
}

void ParticleEffect::OnEnable() {
  InstallRender();
  Enlist(Effects(), this, listed_);
  // PlaySelf catches up first, which drops the particles from before a disable, then restarts the
  // random sequence from the seed.
  if (playOnAwake) PlaySelf();
}

void ParticleEffect::OnDisable() {
  // The frames owed run when the effect is next used (the random sequence goes on from
  // where they leave it), so an effect destroyed unread costs nothing for them.
  clearPending_ = true;
  // With nothing owed there is nothing to put off, so the clear happens now.
  if (!pendingSteps_) CatchUp();
}

// ---- registration ---------------------------------------------------------------------

void MeshRenderer::Reflect(TypeBuilder<MeshRenderer>& t) {
  // "materials" is bound to the shared list rather than to materials(), so using the field makes
  // no private copies.
  t.Field("mesh", &MeshRenderer::mesh)
      .Field("materials", &MeshRenderer::sharedMaterials)
      .Field("castShadows", &MeshRenderer::castShadows);
}

void Light::Reflect(TypeBuilder<Light>& t) {
  t.Field("lightType", &Light::type)  // "type" names the component in scene data
      .Field("color", &Light::color)
      .Field("intensity", &Light::intensity)
      .Field("range", &Light::range)
      .Field("spotAngle", &Light::spotAngle)
      .Field("shadows", &Light::shadows);
}

void SceneAtmosphere::Reflect(TypeBuilder<SceneAtmosphere>& t) {
  t.Field("ambientLight", &SceneAtmosphere::ambientLight)
      .Field("skyColor", &SceneAtmosphere::skyColor)
      .Field("fog", &SceneAtmosphere::fog)
      .Field("fogColor", &SceneAtmosphere::fogColor)
      .Field("fogMode", &SceneAtmosphere::fogMode)
      .Field("fogDensity", &SceneAtmosphere::fogDensity)
      .Field("fogStartDistance", &SceneAtmosphere::fogStartDistance)
      .Field("fogEndDistance", &SceneAtmosphere::fogEndDistance);
}

void ParticleEffect::Reflect(TypeBuilder<ParticleEffect>& t) {
  // Code can set these members directly too, so Step and Room keep their own guards against a zero
  // duration or a negative maximum.
  t.Field("playOnAwake", &ParticleEffect::playOnAwake)
      .Field("looping", &ParticleEffect::looping)
      .Field("duration", &ParticleEffect::duration, 0.0f, 3600.0f)
      .Field("startLifetime", &ParticleEffect::startLifetime)
      .Field("startSpeed", &ParticleEffect::startSpeed)
      .Field("startSize", &ParticleEffect::startSize)
      .Field("startColor", &ParticleEffect::startColor)
      .Field("emissionRate", &ParticleEffect::emissionRate, 0.0f, kMaxEmissionRate)
      .Field("burstCount", &ParticleEffect::burstCount, 0, kMaxParticles)
      .Field("burstTime", &ParticleEffect::burstTime)
      .Field("maxParticles", &ParticleEffect::maxParticles, 0, kMaxParticles)
      .Field("gravityModifier", &ParticleEffect::gravityModifier)
      .Field("shape", &ParticleEffect::shape)
      .Field("shapeRadius", &ParticleEffect::shapeRadius)
      .Field("shapeAngle", &ParticleEffect::shapeAngle)
      .Field("simulationSpace", &ParticleEffect::simulationSpace)
      .Field("fadeOut", &ParticleEffect::fadeOut)
      .Field("randomSeed", &ParticleEffect::randomSeed)
      .Op("Play", &ParticleEffect::Play)
      .Op("Stop", &ParticleEffect::Stop)
      .Op("Clear", &ParticleEffect::Clear)
      .Op("Emit", &ParticleEffect::Emit);
}

namespace detail {
std::shared_ptr<Mesh> LoadMeshFile(const std::filesystem::path& file);
std::shared_ptr<Material> LoadMaterialFile(const std::filesystem::path& file);
}  // namespace detail

void RegisterRenderTypes() {
  RegisterOnce([] {
    InstallRender();
    Register<MeshRenderer>("MeshRenderer");
    Register<Light>("Light");
    Register<SceneAtmosphere>("SceneAtmosphere");
    Register<ParticleEffect>("ParticleEffect");
    Assets::RegisterLoader<Mesh>(detail::LoadMeshFile);
    Assets::RegisterLoader<Material>(detail::LoadMaterialFile);
  });
}

}  // namespace tl
