#pragma once
// Engine-internal: the constraint solver of the physics world.
#include <btBulletDynamicsCommon.h>

namespace tl::physics {
/// Bullet's sequential impulse solver with its rows (contact, friction, penetration
/// recovery) worked on four lanes at a time, and the rows of the world's contacts set up
/// inline: the same numbers as Bullet's own.
class ContactSolver : public btSequentialImpulseConstraintSolver {
 protected:
  btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                        btPersistentManifold** manifolds, int numManifolds,
                                        btTypedConstraint** constraints, int numConstraints,
                                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
  void convertContacts(btPersistentManifold** manifolds, int numManifolds,
                       const btContactSolverInfo& info) override;

 private:
  /// Writes a manifold's contact and friction rows as Bullet would, for the options the world uses.
  void SetUpRows(btPersistentManifold& manifold, const btContactSolverInfo& info);
};
}  // namespace tl::physics
