#pragma once
// Engine-internal: contacts of bodies made of one shape set off from their centre of mass.
#include <btBulletDynamicsCommon.h>

namespace tl::physics {
/// Installs the one-shape compound algorithms in a dispatcher; other compounds keep the
/// configuration's own algorithms.
void RegisterOneShapeCompounds(btCollisionDispatcher& d, btCollisionConfiguration& config);
}  // namespace tl::physics
