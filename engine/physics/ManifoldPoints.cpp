// Contact points of a manifold kept up to date (a few thousand a race second), as Bullet's
// manifold result keeps them, with the same numbers.
#include "engine/physics/ManifoldPoints.h"

#include <typeinfo>

namespace tl::physics {

namespace {

// The result's shape identifiers, which it keeps to itself.
struct ResultIds : btManifoldResult {
  // Naming the members through the derived struct gets past their protected access, while the
  // pointers' type still lets them read any btManifoldResult. No ResultIds object is ever made.
  static constexpr int btManifoldResult::*kSubMesh0 = &ResultIds::m_partId0;
  static constexpr int btManifoldResult::*kSubMesh1 = &ResultIds::m_partId1;
  static constexpr int btManifoldResult::*kIndex0 = &ResultIds::m_index0;
  static constexpr int btManifoldResult::*kIndex1 = &ResultIds::m_index1;
};

// The result names the mesh's side of the next point by its triangle.
void NameMeshSide(btManifoldResult& out, bool meshIs0, const ResultPoint& p) {
  if (meshIs0)
    out.setShapeIdentifiersA(p.subMesh, p.index);
  else
    out.setShapeIdentifiersB(p.subMesh, p.index);
}

}  // namespace

// What btManifoldResult::addContactPoint does with each point, in the same order and with the
// same products; the pair's combined friction and restitution and its flags are found once.
void AddContactPoints(btManifoldResult& out, const Bodies& bodies, bool meshIs0, const ResultPoint* points,
                      int n) {
  // The last statement reads points[n - 1], so an empty batch has to leave here, with the result's
  // identifiers untouched.
  if (n == 0) return;
  // The test is on the exact dynamic type, so even a subclass that adds no behaviour takes the
  // slow path. There the side is named before each add, because the result reads its own
  // identifiers while adding.
  if (typeid(out) != typeid(btManifoldResult)) {  // a result of another kind adds points its own way
    for (int i = 0; i < n; ++i) {
      NameMeshSide(out, meshIs0, points[i]);
      out.addContactPoint(points[i].normal, points[i].onB, points[i].depth);
    }
    return;
  }
  btPersistentManifold* m = out.getPersistentManifold();
  const btCollisionObjectWrapper *w0 = bodies.w0, *w1 = bodies.w1;
  const btCollisionObject *o0 = bodies.o0, *o1 = bodies.o1;
  const bool swapped = bodies.swapped;
  const Pose &toA = bodies.toA, &toB = bodies.toB;
  // This one threshold decides both whether a new point is near enough to keep and how close a
  // kept point must be to count as the same one.
  const btScalar breaking = m->getContactBreakingThreshold();
  const btScalar friction = gCalculateCombinedFrictionCallback(o0, o1);
  const btScalar restitution = gCalculateCombinedRestitutionCallback(o0, o1);
  const btScalar rolling = gCalculateCombinedRollingFrictionCallback(o0, o1);
  const btScalar spinning = gCalculateCombinedSpinningFrictionCallback(o0, o1);
  const int flags = o0->getCollisionFlags() | o1->getCollisionFlags();
  const bool stiff = flags & btCollisionObject::CF_HAS_CONTACT_STIFFNESS_DAMPING;
  const btScalar damping = stiff ? gCalculateCombinedContactDampingCallback(o0, o1) : 0;
  const btScalar stiffness = stiff ? gCalculateCombinedContactStiffnessCallback(o0, o1) : 0;
  // The other side keeps the identifiers the result had.
  int subMesh[2] = {out.*ResultIds::kSubMesh0, out.*ResultIds::kSubMesh1},
      index[2] = {out.*ResultIds::kIndex0, out.*ResultIds::kIndex1};
  const int mesh = meshIs0 ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    const ResultPoint& p = points[i];
    subMesh[mesh] = p.subMesh;
    index[mesh] = p.index;
    // Depth is a signed distance, negative when the shapes overlap. With a threshold of 0.02, a
    // gap of 0.03 is skipped while 0.01 and -0.05 go on.
    if (p.depth > breaking) continue;
    // Read before the point goes in, so a batch that fills an empty manifold reports the start of
    // contact for its first kept point and not for the next.
    const bool first = m->getNumContacts() == 0;
    const btVector3 onA = p.onB + p.normal * p.depth;
    btManifoldPoint pt(toA.Back(onA), toB.Back(p.onB), p.normal, p.depth);
    pt.m_positionWorldOnA = onA;
    pt.m_positionWorldOnB = p.onB;
    int at = -1;  // btPersistentManifold::getCacheEntry: the nearest kept point within the threshold
    // Distances are compared squared and in A's local frame. With a threshold of 0.02 the limit is
    // 0.0004: a kept point 0.01 away (0.0001) matches, one 0.03 away (0.0009) does not. The strict
    // test gives a tie to the earlier point.
    btScalar nearest = breaking * breaking;
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btVector3 apart = m->getContactPoint(j).m_localPointA - pt.m_localPointA;
      const btScalar d2 = apart.dot(apart);
      if (d2 < nearest) nearest = d2, at = j;
    }
    pt.m_combinedFriction = friction;
    pt.m_combinedRestitution = restitution;
    pt.m_combinedRollingFriction = rolling;
    pt.m_combinedSpinningFriction = spinning;
    if (stiff) {
      pt.m_combinedContactDamping1 = damping;
      pt.m_combinedContactStiffness1 = stiffness;
      pt.m_contactPointFlags |= BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
    }
    if (flags & btCollisionObject::CF_HAS_FRICTION_ANCHOR)
      pt.m_contactPointFlags |= BT_CONTACT_FLAG_FRICTION_ANCHOR;
    btPlaneSpace1(pt.m_normalWorldOnB, pt.m_lateralFrictionDir1, pt.m_lateralFrictionDir2);
    // The identifiers are in the result's order but the point needs the manifold's. With the mesh
    // on side 0 and the bodies swapped, a is 1, so the mesh's triangle lands in m_partId1 and
    // m_index1.
    const int a = swapped ? 1 : 0;
    pt.m_partId0 = subMesh[a];
    pt.m_partId1 = subMesh[1 - a];
    pt.m_index0 = index[a];
    pt.m_index1 = index[1 - a];
    // Replacing keeps the old point's accumulated impulse, which the solver's warm start reads;
    // adding starts from zero.
    if (at >= 0)
      m->replaceContactPoint(pt, at);
    else
      at = m->addManifoldPoint(pt);
    // The callback gets the manifold's stored copy, not pt, so its changes reach the solver. The
    // flag on either body is enough.
    if (gContactAddedCallback && (flags & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK))
      gContactAddedCallback(m->getContactPoint(at), swapped ? w1 : w0, pt.m_partId0, pt.m_index0,
                            swapped ? w0 : w1, pt.m_partId1, pt.m_index1);
    if (gContactStartedCallback && first) gContactStartedCallback(m);
  }
  NameMeshSide(out, meshIs0, points[n - 1]);  // left naming the last point, as point by point would
}

// Both poses must be in the manifold's body order, since the local points are stored that way.
void RefreshContactPoints(btManifoldResult& out, const Pose& toA, const Pose& toB) {
  btPersistentManifold* m = out.getPersistentManifold();
  if (!m->getNumContacts()) return;
  for (int i = m->getNumContacts() - 1; i >= 0; i--) {
    btManifoldPoint& p = m->getContactPoint(i);
    p.m_positionWorldOnA = toA(p.m_localPointA);
    p.m_positionWorldOnB = toB(p.m_localPointB);
    // The normal stays as it was when the point was added; only the positions follow the bodies.
    p.m_distance1 = (p.m_positionWorldOnA - p.m_positionWorldOnB).dot(p.m_normalWorldOnB);
    p.m_lifeTime++;
  }
  const btScalar breaking = m->getContactBreakingThreshold();
  // Removal moves the last point into the gap, so walking down means the moved point has already
  // been checked.
  for (int i = m->getNumContacts() - 1; i >= 0; i--) {
    btManifoldPoint& p = m->getContactPoint(i);
    // Written as a negated test so that a NaN distance also drops the point.
    if (!(p.m_distance1 <= breaking)) {
      m->removeContactPoint(i);
      continue;
    }
    // The sideways drift between the two points, with the part along the normal taken out. At a
    // threshold of 0.02, a slide of 0.03 drops the point even at distance 0.
    const btVector3 slid = p.m_positionWorldOnB - (p.m_positionWorldOnA - p.m_normalWorldOnB * p.m_distance1);
    if (slid.dot(slid) > breaking * breaking)
      m->removeContactPoint(i);
    else if (gContactProcessedCallback)
      gContactProcessedCallback(p, const_cast<btCollisionObject*>(m->getBody0()),
                                const_cast<btCollisionObject*>(m->getBody1()));
  }
}

void RefreshContactPoints(btManifoldResult& out) {
  btPersistentManifold* m = out.getPersistentManifold();
  if (!m->getNumContacts()) return;
  const btCollisionObject* o0 = out.getBody0Wrap()->getCollisionObject();
  const btCollisionObject* o1 = out.getBody1Wrap()->getCollisionObject();
  // The result and its manifold may hold the same two bodies in opposite order, so the poses are
  // picked to suit the manifold.
  const bool swapped = m->getBody0() != o0;
  RefreshContactPoints(out, Pose((swapped ? o1 : o0)->getWorldTransform()),
                       Pose((swapped ? o0 : o1)->getWorldTransform()));
}

}  // namespace tl::physics
