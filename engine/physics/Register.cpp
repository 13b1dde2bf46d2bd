/*
 * Ties scene-file names to the fields of the physics components and converts triangle meshes to
 * and from JSON. RegisterPhysicsTypes passes one callback to RegisterOnce, which registers each
 * component and then binds its fields through a TypeBuilder. MeshCollider's mesh field is a
 * TriangleMesh, whose conversion is the FieldTraits specialization here.
 */
#include "engine/physics/Physics.h"
#include "engine/scenes/Reflect.h"

TL_ENUM_NAMES(tl::CollisionDetectionMode, "discrete", "continuous", "continuousDynamic",
              "continuousSpeculative");

namespace tl {

/// Mesh data in scene files: {"vertices": [[x, y, z], ...], "indices": [0, 1, 2, ...]}.
template <>
struct FieldTraits<TriangleMesh> {
  // Fills a local mesh and moves it into v as the last step. A list absent from the JSON ends up
  // empty instead of keeping v's old contents.
  static void Load(TriangleMesh& v, const json& j, LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected {\"vertices\": [...], \"indices\": [...]}");
    TriangleMesh m;
    if (j.contains("vertices")) {
      // Lives until the block closes, so it covers this list's load and is gone before CheckMesh
      // runs.
      PathScope s(ctx, "vertices");
      FieldTraits<std::vector<glm::vec3>>::Load(m.vertices, j["vertices"], ctx);
    }
    if (j.contains("indices")) {
      PathScope s(ctx, "indices");
      FieldTraits<std::vector<int>>::Load(m.indices, j["indices"], ctx);
    }
    // An empty string means no complaint. The check needs both lists loaded, since indices refer
    // to vertices.
    if (std::string why = CheckMesh(m); !why.empty()) ctx.Fail(why);
    v = std::move(m);
  }
  // Writes both keys even for empty lists, the same two that Load reads.
  static json Save(const TriangleMesh& v) {
    return {{"vertices", FieldTraits<std::vector<glm::vec3>>::Save(v.vertices)},
            {"indices", FieldTraits<std::vector<int>>::Save(v.indices)}};
  }
};

void RegisterPhysicsTypes() {
  RegisterOnce([] {
    Register<Rigidbody>("Rigidbody");
    // The lookup by type comes after the registration above.
    auto& rb = Registry::Of<Rigidbody>();
    TypeBuilder<Rigidbody>(rb)
        .Field("mass", &Rigidbody::mass)
        .Field("drag", &Rigidbody::drag)
        .Field("angularDrag", &Rigidbody::angularDrag)
        .Field("useGravity", &Rigidbody::useGravity)
        .Field("isKinematic", &Rigidbody::isKinematic)
        .Field("centerOfMass", &Rigidbody::centerOfMass)
        .Field("collisionDetectionMode", &Rigidbody::collisionDetectionMode)
        .Field("constraints", &Rigidbody::constraints)
        .Op("WakeUp", &Rigidbody::WakeUp);
    TypeBuilder<BoxCollider>(Register<BoxCollider>("BoxCollider"))
        .Field("isTrigger", &BoxCollider::isTrigger)
        .Field("center", &BoxCollider::center)
        .Field("size", &BoxCollider::size);
    TypeBuilder<SphereCollider>(Register<SphereCollider>("SphereCollider"))
        .Field("isTrigger", &SphereCollider::isTrigger)
        .Field("center", &SphereCollider::center)
        .Field("radius", &SphereCollider::radius);
    TypeBuilder<CapsuleCollider>(Register<CapsuleCollider>("CapsuleCollider"))
        .Field("isTrigger", &CapsuleCollider::isTrigger)
        .Field("center", &CapsuleCollider::center)
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height)
        .Field("direction", &CapsuleCollider::direction);
    TypeBuilder<MeshCollider>(Register<MeshCollider>("MeshCollider"))
        .Field("isTrigger", &MeshCollider::isTrigger)
        .Field("mesh", &MeshCollider::mesh);
  });
}

}  // namespace tl
