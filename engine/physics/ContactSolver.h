#pragma once
// Engine-internal: the constraint solver of the physics world.
#include <btBulletDynamicsCommon.h>

namespace tl::physics {
/// Bullet's sequential impulse solver with its rows (contact, friction, penetration
/// recovery) worked on four lanes at a time: the same numbers as its scalar rows.
class ContactSolver : public btSequentialImpulseConstraintSolver {
 protected:
  btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                        btPersistentManifold** manifolds, int numManifolds,
                                        btTypedConstraint** constraints, int numConstraints,
                                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
};
}  // namespace tl::physics
