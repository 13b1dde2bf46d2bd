#pragma once
// Engine-internal: the box-against-road-triangle contact used by the physics world.
#include <btBulletDynamicsCommon.h>

namespace tl::physics {
/// Installs the box/triangle algorithm in a dispatcher (both orders).
void RegisterBoxTriangle(btCollisionDispatcher& d);
/// True while the box/triangle algorithm adds face contacts.
extern bool g_faceContact;
}  // namespace tl::physics
