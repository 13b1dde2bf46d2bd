// The box/road contacts add and refresh a manifold's points themselves, as Bullet's manifold
// result would. The same points and moves go through Bullet and through ours on two manifolds
// of one pair; every point, callback and result name must come out bit for bit the same.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/physics/ManifoldPoints.h"

namespace tl::test {
namespace {

using physics::ResultPoint;

constexpr btScalar kBreakingDistance = 0.02f;  // m, the manifold's breaking threshold

// A pair's order and flags: which body comes first in the result (the mesh's side is named by
// each point's triangle) and in the manifold (they differ: the result is swapped).
struct ManifoldCase {
  const char* name;
  // These two flags are independent. When they differ, the result sees the pair in the opposite
  // order from the manifold, and points have to be stored with their sides exchanged.
  bool meshFirstInResult;
  bool meshFirstInManifold;
  int boxFlags = 0, meshFlags = 0;  // btCollisionObject::CF_*
  // Every case runs its own random sequence, which is the same on each run.
  unsigned seed = 1;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const ManifoldCase& c, std::ostream* os) { *os << c.name; }

// The result's shape identifiers, which it keeps to itself.
struct ResultNames : btManifoldResult {
  // The identifiers are protected in btManifoldResult. A derived class may name them, and the
  // member pointers formed that way have the base class's type, so they can be applied to any
  // plain result.
  static std::vector<int> Of(const btManifoldResult& r) {
    constexpr int btManifoldResult::*kNames[] = {&ResultNames::m_partId0, &ResultNames::m_index0,
                                                 &ResultNames::m_partId1, &ResultNames::m_index1};
    std::vector<int> names;
    for (auto name : kNames) names.push_back(r.*name);
    return names;
  }
};

// A manifold's points field by field, as bits.
using PointBits = std::vector<std::pair<const char*, std::uint32_t>>;

template <typename T>
void AddBits(PointBits& out, const char* name, const T& value) {
  // Each entry holds exactly 32 bits. Copying the bits makes the comparison exact: 0 and -0
  // differ, and equal NaN patterns match.
  static_assert(sizeof(T) == 4);
  std::uint32_t u;
  std::memcpy(&u, &value, sizeof u);
  out.emplace_back(name, u);
}

// The spare fourth lane, which nothing reads, may hold a zero of either sign.
void AddBits(PointBits& out, const char* name, const btVector3& v) {
  // A vector is four floats, which the template above would refuse, so this overload splits it.
  // All four entries get the same name, which FirstDifference relies on.
  for (int k = 0; k < 3; ++k) AddBits(out, name, v.m_floats[k]);
  // Comparing with 0 matches both signs of zero and stores +0 for either. Any other value in the
  // lane is still compared.
  AddBits(out, name, v.m_floats[3] == 0 ? 0.0f : v.m_floats[3]);
}

// Where ours first differs from theirs ("" when nowhere).
std::string FirstDifference(const PointBits& ours, const PointBits& theirs) {
  // Every point adds the same number of entries, so a different length means a different number of
  // points. The loop below indexes both lists and needs equal lengths.
  if (ours.size() != theirs.size()) return "the point count";
  // Starts at -1 because the "count" entry comes before the first point.
  int point = -1;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // A localPointA gives four entries with one name, and a new point begins only at the first of
    // them. Entries 1 to 4 therefore all belong to point 0, and the next localPointA after other
    // fields starts point 1.
    if (std::strcmp(ours[i].first, "localPointA") == 0 && (i == 0 || ours[i - 1].first != ours[i].first))
      ++point;
    if (ours[i].second != theirs[i].second)
      return "point " + std::to_string(point) + " " + ours[i].first + ": ours " +
             std::to_string(ours[i].second) + ", Bullet's " + std::to_string(theirs[i].second);
  }
  return "";
}

PointBits ManifoldBits(const btPersistentManifold& m) {
  PointBits b;
  AddBits(b, "count", m.getNumContacts());
  for (int i = 0; i < m.getNumContacts(); ++i) {
    const btManifoldPoint& p = m.getContactPoint(i);
    AddBits(b, "localPointA", p.m_localPointA);
    AddBits(b, "localPointB", p.m_localPointB);
    AddBits(b, "positionWorldOnB", p.m_positionWorldOnB);
    AddBits(b, "positionWorldOnA", p.m_positionWorldOnA);
    AddBits(b, "normalWorldOnB", p.m_normalWorldOnB);
    AddBits(b, "distance1", p.m_distance1);
    AddBits(b, "combinedFriction", p.m_combinedFriction);
    AddBits(b, "combinedRollingFriction", p.m_combinedRollingFriction);
    AddBits(b, "combinedSpinningFriction", p.m_combinedSpinningFriction);
    AddBits(b, "combinedRestitution", p.m_combinedRestitution);
    AddBits(b, "partId0", p.m_partId0);
    AddBits(b, "partId1", p.m_partId1);
    AddBits(b, "index0", p.m_index0);
    AddBits(b, "index1", p.m_index1);
    // Only the low 32 bits are kept. That is enough, since OnAdded stores small running numbers
    // here and not real addresses.
    AddBits(b, "userPersistentData", std::uint32_t(reinterpret_cast<std::uintptr_t>(p.m_userPersistentData)));
    AddBits(b, "contactPointFlags", p.m_contactPointFlags);
    AddBits(b, "appliedImpulse", p.m_appliedImpulse);
    AddBits(b, "prevRHS", p.m_prevRHS);
    AddBits(b, "appliedImpulseLateral1", p.m_appliedImpulseLateral1);
    AddBits(b, "appliedImpulseLateral2", p.m_appliedImpulseLateral2);
    AddBits(b, "contactMotion1", p.m_contactMotion1);
    AddBits(b, "contactMotion2", p.m_contactMotion2);
    // In Bullet this field and the next share their storage with the combined contact stiffness
    // and damping, so those are compared here as well.
    AddBits(b, "contactCFM", p.m_contactCFM);
    AddBits(b, "contactERP", p.m_contactERP);
    AddBits(b, "frictionCFM", p.m_frictionCFM);
    AddBits(b, "lifeTime", p.m_lifeTime);
    AddBits(b, "lateralFrictionDir1", p.m_lateralFrictionDir1);
    AddBits(b, "lateralFrictionDir2", p.m_lateralFrictionDir2);
  }
  return b;
}

// What Bullet's callbacks were told, in order; the contact-added one also tags and changes
// the point, so a later copy or removal of it shows.
struct CallbackLog {
  std::vector<std::uint32_t> calls;
  // Counted separately in each log. If both sides add the same points in the same order, they also
  // hand out the same tags.
  std::uintptr_t tags = 0;
};
// Bullet's callbacks are plain function pointers without a context argument, so the current log
// and the objects to recognise are reached through globals. The log must be set before any call
// that may fire a callback.
CallbackLog* g_callbackLog = nullptr;
const btCollisionObjectWrapper* g_firstWrap = nullptr;
const btCollisionObject* g_boxObject = nullptr;

void LogCall(std::initializer_list<std::uint32_t> words) {
  // Calls are appended without separators. Each begins with its kind, 1 to 4, so a missing, extra
  // or reordered call makes the two lists differ.
  g_callbackLog->calls.insert(g_callbackLog->calls.end(), words);
}
std::uint32_t FloatBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

bool OnAdded(btManifoldPoint& p, const btCollisionObjectWrapper* w0, int part0, int index0,
             const btCollisionObjectWrapper* w1, int part1, int index1) {
  // Wrappers are logged as "is it the first one" and not as addresses. This shows whether the
  // sides were handed over in the right order.
  LogCall({1, w0 == g_firstWrap, w1 == g_firstWrap, std::uint32_t(part0), std::uint32_t(index0),
           std::uint32_t(part1), std::uint32_t(index1), FloatBits(p.m_distance1),
           FloatBits(p.m_appliedImpulse), std::uint32_t(p.m_lifeTime)});
  // Halving leaves a mark in the point: a callback that is skipped, run twice or run before the
  // friction is set gives a different final value.
  p.m_combinedFriction *= 0.5f;
  // A point that already has a tag keeps it, so a replaced point can be followed until it is
  // removed.
  if (!p.m_userPersistentData) p.m_userPersistentData = reinterpret_cast<void*>(++g_callbackLog->tags);
  return true;
}
// The contact count is taken at the moment of the call, so calling this too early or too late
// shows up too.
void OnStarted(btPersistentManifold* const& m) { LogCall({2, std::uint32_t(m->getNumContacts())}); }
bool OnProcessed(btManifoldPoint& p, void* body0, void* body1) {
  LogCall(
      {3, body0 == g_boxObject, body1 == g_boxObject, FloatBits(p.m_distance1), std::uint32_t(p.m_lifeTime)});
  return true;
}
// Bullet calls this only for points that carry user data. Here that data comes from OnAdded alone,
// so kind 4 appears only in cases where the contact-added callback is active.
bool OnDestroyed(void* data) {
  LogCall({4, std::uint32_t(reinterpret_cast<std::uintptr_t>(data))});
  return true;
}

// Seeded numbers in [lo, hi), the same on every platform.
struct ManifoldRandom {
  std::mt19937 rng;
  // The top 24 bits fit a float exactly, and the factor is 1 / 2^24, so the fraction stays below
  // 1. Standard distributions may differ between libraries, while the output of mt19937 is fixed.
  float operator()(float lo, float hi) { return lo + (hi - lo) * float(rng() >> 8) * (1.0f / 16777216.0f); }
  // Gives 0 to n - 1. The caller must pass a positive n, since the remainder by zero is undefined.
  int Below(int n) { return int(rng() % unsigned(n)); }
};

// How often the sequence did what it is meant to cover, as Bullet saw it.
struct ManifoldCoverage {
  // The first four say what became of an added point: dropped as too far, put in place of a kept
  // one, added to a full manifold, or added to a free slot. The other two count points that a
  // refresh removes.
  int beyond = 0, replaced = 0, sorted = 0, added = 0, separated = 0, slid = 0;
  int anchored = 0;  // replaced, but a friction anchor kept the old point
};

class ManifoldPointsTest : public ::testing::TestWithParam<ManifoldCase> {
 protected:
  void SetUp() override {
    // The values are taken in the order of the members of saved_, so the two lists must stay in
    // step.
    saved_ = {gContactAddedCallback, gContactStartedCallback, gContactProcessedCallback,
              gContactDestroyedCallback};
    gContactAddedCallback = OnAdded;
    gContactStartedCallback = OnStarted;
    gContactProcessedCallback = OnProcessed;
    gContactDestroyedCallback = OnDestroyed;
  }
  void TearDown() override {
    // The callbacks are global to Bullet. Left in place, they would fire in later physics tests
    // and write through the log pointer, which is cleared below.
    gContactAddedCallback = saved_.added;
    gContactStartedCallback = saved_.started;
    gContactProcessedCallback = saved_.processed;
    gContactDestroyedCallback = saved_.destroyed;
    g_callbackLog = nullptr;
  }

  struct {
    ContactAddedCallback added;
    ContactStartedCallback started;
    ContactProcessedCallback processed;
    ContactDestroyedCallback destroyed;
  } saved_;
};

// Two manifolds of the same pair get identical input over 300 steps, one through Bullet's result
// and one through our functions. Each step moves the box, adds a batch of points and refreshes
// them, and compares after both stages. State carries over, so the comparison stops at the first
// difference.
TEST_P(ManifoldPointsTest, PointsAddedAndRefreshedAsBulletsResultDoes) {
  const ManifoldCase& c = GetParam();
  btBoxShape shape(btVector3(1, 0.4f, 2));
  btCollisionObject box, mesh;
  box.setCollisionShape(&shape);
  mesh.setCollisionShape(&shape);  // the functions read poses and materials, not shapes
  // The materials of the two bodies differ and none is zero, so a combined value that is left out
  // or taken from one body alone changes the bits.
  box.setFriction(0.8f), mesh.setFriction(0.6f);
  box.setRestitution(0.3f), mesh.setRestitution(0.5f);
  box.setRollingFriction(0.01f), mesh.setRollingFriction(0.02f);
  box.setSpinningFriction(0.04f), mesh.setSpinningFriction(0.05f);
  box.setContactStiffnessAndDamping(1e4f, 0.1f), mesh.setContactStiffnessAndDamping(2e4f, 0.2f);
  // This must follow the stiffness call, which sets a flag of its own in Bullet. Overwriting the
  // flags here leaves stiffness active only in the cases that ask for it.
  box.setCollisionFlags(c.boxFlags), mesh.setCollisionFlags(c.meshFlags);
  btTransform boxPose(btQuaternion(btVector3(0.2f, 1, 0.1f), 0.3f), btVector3(0.5f, 0.45f, -0.3f));
  // The mesh is turned and shifted a little too. With an identity pose, mixing up its local and
  // world points would go unnoticed.
  mesh.setWorldTransform(
      btTransform(btQuaternion(btVector3(1, 0, 0.3f), 0.05f), btVector3(0.3f, -0.1f, 0.2f)));
  box.setWorldTransform(boxPose);

  // The wrapper keeps a reference to the object's transform, not a copy, so it sees every pose set
  // on the box in the loop below.
  btCollisionObjectWrapper boxW(nullptr, &shape, &box, box.getWorldTransform(), -1, -1);
  btCollisionObjectWrapper meshW(nullptr, &shape, &mesh, mesh.getWorldTransform(), -1, -1);
  const btCollisionObjectWrapper* first = c.meshFirstInResult ? &meshW : &boxW;
  const btCollisionObjectWrapper* second = c.meshFirstInResult ? &boxW : &meshW;
  const btCollisionObject* manifoldFirst = c.meshFirstInManifold ? &mesh : &box;
  const btCollisionObject* manifoldSecond = c.meshFirstInManifold ? &box : &mesh;
  // The two distances are the breaking and the processing threshold, the same for both manifolds.
  btPersistentManifold theirs(manifoldFirst, manifoldSecond, 0, kBreakingDistance, kBreakingDistance);
  btPersistentManifold ours(manifoldFirst, manifoldSecond, 0, kBreakingDistance, kBreakingDistance);
  btManifoldResult theirOut(first, second), ourOut(first, second);
  theirOut.setPersistentManifold(&theirs);
  ourOut.setPersistentManifold(&ours);
  // The mesh's side is left out here because it is named anew for each point. The names are
  // compared after each batch, so overwriting the box's pair would be noticed.
  for (btManifoldResult* out : {&theirOut, &ourOut}) {  // the box's side keeps these
    if (c.meshFirstInResult)
      out->setShapeIdentifiersB(2, 5);
    else
      out->setShapeIdentifiersA(2, 5);
  }
  g_firstWrap = first;
  g_boxObject = &box;
  CallbackLog theirLog, ourLog;

  ManifoldRandom random{std::mt19937(c.seed)};
  ManifoldCoverage seen;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // The box moves a little, now and then lifts off or slides by more than the threshold.
    const int move = random.Below(8);
    const btVector3 shift =
        move == 0   ? btVector3(0, random(0.025f, 0.06f), 0)
        : move == 1 ? btVector3(random(0.025f, 0.05f), 0, random(-0.05f, 0.05f))
                    : btVector3(random(-0.01f, 0.01f), random(-0.008f, 0.008f), random(-0.01f, 0.01f));
    boxPose.setOrigin(boxPose.getOrigin() + shift);
    boxPose.setRotation(btQuaternion(btVector3(random(-1, 1), 1, random(-1, 1)), random(-0.01f, 0.01f)) *
                        boxPose.getRotation());
    // Set before any point is added or looked up, since local points are worked out from the
    // current world transforms.
    box.setWorldTransform(boxPose);

    // The solver's warm-start impulses, on both alike (a friction anchor keeps or drops a point by them).
    for (btPersistentManifold* m : {&theirs, &ours})
      for (int i = 0; i < m->getNumContacts(); ++i) {
        // A separate generator, seeded by case, step and point, gives both manifolds equal
        // impulses and leaves the main sequence untouched. Seed 2, step 3, point 1 gives 1954 + 93
        // + 1 = 2048 on both sides.
        ManifoldRandom same{std::mt19937(c.seed * 977 + step * 31 + i)};
        btManifoldPoint& p = m->getContactPoint(i);
        p.m_appliedImpulse = same(0, 2);
        p.m_appliedImpulseLateral1 = same(-1, 1);
        p.m_appliedImpulseLateral2 = same(-1, 1);
        p.m_prevRHS = same(-1, 1);
      }

    // A batch of points: near a kept point (replaces it), beyond the threshold, or new.
    ResultPoint points[6];
    // One to six points, while a manifold holds four, so a single large batch can already overfill
    // it.
    const int n = 1 + random.Below(6);
    for (int i = 0; i < n; ++i) {
      ResultPoint& p = points[i];
      const int kind = random.Below(6);
      const btVector3 tilt(random(-0.1f, 0.1f), 1, random(-0.1f, 0.1f));
      p.normal = tilt.normalized();
      // Kind 0 is past the threshold by at least 1e-4 and must be dropped. The other depths run
      // from 0.04 of overlap, which is negative, up to the threshold.
      p.depth = kind == 0 ? kBreakingDistance + random(1e-4f, 0.05f) : random(-0.04f, kBreakingDistance);
      // With no kept point to copy, kind 1 falls through to a random place and keeps the depth
      // chosen above. Reading Bullet's manifold is enough, as the previous step ended with both
      // equal.
      if (kind == 1 && theirs.getNumContacts()) {
        const btManifoldPoint& kept = theirs.getContactPoint(random.Below(theirs.getNumContacts()));
        // An offset of at most 4e-3 on two axes is well within the matching distance. If the box
        // has just made a large move the point may still count as new, so the outcome is counted
        // from Bullet's own lookup below.
        p.onB = kept.m_positionWorldOnB + btVector3(random(-4e-3f, 4e-3f), 0, random(-4e-3f, 4e-3f));
        p.depth = kept.m_distance1 + random(-2e-3f, 2e-3f);
        p.normal = kept.m_normalWorldOnB;
      } else {
        // Spread over the box's footprint of ±1 by ±2 and just below its half height of 0.4, so
        // the points lie far enough apart to fill the manifold.
        p.onB = boxPose.getOrigin() + btVector3(random(-1, 1), -0.45f, random(-2, 2));
      }
      p.subMesh = random.Below(3);
      p.index = random.Below(500);
    }

    // Bullet, point by point.
    g_callbackLog = &theirLog;
    for (int i = 0; i < n; ++i) {
      const ResultPoint& p = points[i];
      const btTransform& toA = theirs.getBody0()->getWorldTransform();
      // The lookup compares points in the local space of the manifold's first body, whichever side
      // the result puts first. The point on A lies at the point on B plus normal times depth. B's
      // local point plays no part in the lookup and is left at zero.
      const btManifoldPoint probe(toA.invXform(p.onB + p.normal * p.depth), btVector3(0, 0, 0), p.normal,
                                  p.depth);
      const int entry = theirs.getCacheEntry(probe);
      // The order of these tests matters: a point beyond the threshold is dropped even when it
      // matches a kept one, and a match replaces a point even when the manifold is full. Exactly
      // one counter goes up per point.
      ++(p.depth > kBreakingDistance                      ? seen.beyond
         : entry >= 0                                     ? seen.replaced
         : theirs.getNumContacts() == MANIFOLD_CACHE_SIZE ? seen.sorted
                                                          : seen.added);
      // Bullet takes the triangle's names from the result, so they are set before each add. Our
      // function reads them from the points of the batch.
      if (c.meshFirstInResult)
        theirOut.setShapeIdentifiersA(p.subMesh, p.index);
      else
        theirOut.setShapeIdentifiersB(p.subMesh, p.index);
      // Copied by value, because the add may overwrite the point at this index.
      const btVector3 old = entry >= 0 ? theirs.getContactPoint(entry).m_localPointA : btVector3(0, 0, 0);
      theirOut.addContactPoint(p.normal, p.onB, p.depth);
      // A normal replacement stores the new local point, which the random offset makes different.
      // If the old one is still there, the friction anchor has kept it.
      if (entry >= 0 && p.depth <= kBreakingDistance && theirs.getContactPoint(entry).m_localPointA == old)
        ++seen.anchored;
    }
    // Ours, the batch at once, with the poses the box/road path hands over.
    g_callbackLog = &ourLog;
    // The batch must have the same effect as adding one by one: a point can replace or push out
    // one added earlier in the same call.
    physics::AddContactPoints(ourOut, physics::Bodies(ourOut), c.meshFirstInResult, points, n);
    ASSERT_EQ(FirstDifference(ManifoldBits(ours), ManifoldBits(theirs)), "") << "after adding";
    ASSERT_EQ(ResultNames::Of(ourOut), ResultNames::Of(theirOut));
    ASSERT_EQ(ourLog.calls, theirLog.calls) << "after adding";

    // The points follow the bodies; those apart or slid by more than the threshold go.
    for (int i = 0; i < theirs.getNumContacts(); ++i) {
      const btManifoldPoint& p = theirs.getContactPoint(i);
      const btVector3 onA = theirs.getBody0()->getWorldTransform()(p.m_localPointA);
      const btVector3 onB = theirs.getBody1()->getWorldTransform()(p.m_localPointB);
      // The signed gap along the normal between the two body points at the current poses. It is
      // worked out before the refresh, which removes the points that are counted here.
      const btScalar apart = (onA - onB).dot(p.m_normalWorldOnB);
      if (apart > kBreakingDistance)
        ++seen.separated;
      else if ((onB - (onA - p.m_normalWorldOnB * apart)).length2() > kBreakingDistance * kBreakingDistance)
        ++seen.slid;
    }
    g_callbackLog = &theirLog;
    theirOut.refreshContactPoints();
    g_callbackLog = &ourLog;
    // Odd steps let the function find the transforms itself and even steps pass them in, so both
    // overloads are held to Bullet's result within one sequence.
    if (step % 2)
      physics::RefreshContactPoints(ourOut);
    else
      physics::RefreshContactPoints(ourOut, physics::Bodies(ourOut).toA, physics::Bodies(ourOut).toB);
    ASSERT_EQ(FirstDifference(ManifoldBits(ours), ManifoldBits(theirs)), "") << "after refreshing";
    ASSERT_EQ(ourLog.calls, theirLog.calls) << "after refreshing";
  }
  // The sequence went through every branch.
  EXPECT_GT(seen.beyond, 0);
  EXPECT_GT(seen.replaced, 0);
  EXPECT_GT(seen.sorted, 0);
  EXPECT_GT(seen.added, 0);
  EXPECT_GT(seen.separated, 0);
  EXPECT_GT(seen.slid, 0);
  // Works both ways: with the flag on either body some point must have been kept, and without it
  // none may be.
  EXPECT_EQ(seen.anchored > 0, ((c.boxFlags | c.meshFlags) & btCollisionObject::CF_HAS_FRICTION_ANCHOR) != 0);
  // Keeps the comparison of the logs from passing merely because both are empty.
  EXPECT_FALSE(theirLog.calls.empty());
}

// Bullet calls the contact-added callback only if one of the two bodies carries this flag. Without
// it the points keep their full friction and get no tag.
constexpr int kAddedCallbackFlag = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
constexpr int kAnchorFlag = btCollisionObject::CF_HAS_FRICTION_ANCHOR;
constexpr int kStiffFlag = btCollisionObject::CF_HAS_CONTACT_STIFFNESS_DAMPING;

// The first four cases take the four combinations of the two orders without flags. The last four
// put flags on the box, the mesh or both, in changing orders, so a flag read from only one side is
// noticed.
INSTANTIATE_TEST_SUITE_P(ManifoldPoints, ManifoldPointsTest,
                         ::testing::Values(ManifoldCase{"BoxFirst", false, false, 0, 0, 1},
                                           ManifoldCase{"MeshFirstInTheResultOnly", true, false, 0, 0, 2},
                                           ManifoldCase{"MeshFirst", true, true, 0, 0, 3},
                                           ManifoldCase{"MeshFirstInTheManifoldOnly", false, true, 0, 0, 4},
                                           ManifoldCase{"BoxAsksForTheContactAddedCallback", false, false,
                                                        kAddedCallbackFlag, 0, 5},
                                           ManifoldCase{"MeshAsksForTheContactAddedCallbackSwapped", true,
                                                        false, 0, kAddedCallbackFlag, 6},
                                           ManifoldCase{"FrictionAnchorAndStiffnessWithCallback", true, false,
                                                        kAnchorFlag | kStiffFlag, kAddedCallbackFlag, 7},
                                           ManifoldCase{"FrictionAnchorAndStiffnessNoCallback", false, true,
                                                        kStiffFlag, kAnchorFlag, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tl::test
