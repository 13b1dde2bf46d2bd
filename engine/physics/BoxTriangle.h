#pragma once
// Engine-internal: the box-against-road contact used by the physics world.
#include <btBulletDynamicsCommon.h>

namespace tl::physics {

/// The box/road-mesh algorithm of one dispatcher, in both orders. It must outlive the
/// dispatcher it is installed in, which keeps a pointer to it.
class BoxRoadContacts {
 public:
  /// Routes box/triangle-mesh pairs of d to the face-clip algorithm.
  void Install(btCollisionDispatcher& d);

 private:
  struct CreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override;
  };
  CreateFunc create_;
};

/// While one lives, the points being added are a road triangle's face contacts: their normal
/// is the face's own, so the road's internal-edge fix must leave them alone.
class FaceContactScope {
 public:
  FaceContactScope();
  ~FaceContactScope();
  FaceContactScope(const FaceContactScope&) = delete;
  FaceContactScope& operator=(const FaceContactScope&) = delete;
  /// True while a scope lives.
  static bool active();
};

}  // namespace tl::physics
