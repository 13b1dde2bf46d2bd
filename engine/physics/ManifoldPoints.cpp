// Contact points of a manifold kept up to date (a few thousand a race second), as Bullet's
// manifold result keeps them, with the same numbers.
#include "engine/physics/ManifoldPoints.h"

namespace tl::physics {

void RefreshContactPoints(btManifoldResult& out, const Pose& toA, const Pose& toB) {
  btPersistentManifold* m = out.getPersistentManifold();
  if (!m->getNumContacts()) return;
  for (int i = m->getNumContacts() - 1; i >= 0; i--) {
    btManifoldPoint& p = m->getContactPoint(i);
    p.m_positionWorldOnA = toA(p.m_localPointA);
    p.m_positionWorldOnB = toB(p.m_localPointB);
    p.m_distance1 = (p.m_positionWorldOnA - p.m_positionWorldOnB).dot(p.m_normalWorldOnB);
    p.m_lifeTime++;
  }
  const btScalar breaking = m->getContactBreakingThreshold();
  for (int i = m->getNumContacts() - 1; i >= 0; i--) {
    btManifoldPoint& p = m->getContactPoint(i);
    if (!(p.m_distance1 <= breaking)) {
      m->removeContactPoint(i);
      continue;
    }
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
  const bool swapped = m->getBody0() != o0;
  RefreshContactPoints(out, Pose((swapped ? o1 : o0)->getWorldTransform()),
                       Pose((swapped ? o0 : o1)->getWorldTransform()));
}

}  // namespace tl::physics
