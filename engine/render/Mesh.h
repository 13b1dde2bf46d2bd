#pragma once
// Triangle meshes kept on the CPU: what the renderer draws and what physics can
// turn into a static collider. Triangles face the side of their normal
// cross(b − a, c − a); on screen (x right, y up) a front face runs clockwise.
#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tl {

struct Bounds {
  glm::vec3 min{0.0f}, max{0.0f};
  glm::vec3 center() const { return (min + max) * 0.5f; }
  glm::vec3 size() const { return max - min; }
};

/// Options of Mesh::Strip.
struct StripOptions {
  glm::vec3 up{0, 1, 0};  // which way the strip faces; its sides lie across the path
  float uvLength = 0;     // path units per texture repeat along the strip; 0: the width
};

/// A run of triangles drawn with one material slot of the renderer.
struct MeshGroup {
  uint32_t start = 0;  // first index
  uint32_t count = 0;  // indices, a multiple of 3
};

struct Mesh {
  /// Most groups a mesh may have (a renderer has few material slots).
  static constexpr size_t kMaxGroups = 16;
  /// Most vertices a mesh file may list: 111 times the largest shipped (588), and with every
  /// attribute and kMaxIndices still within what a JSON document may hold.
  static constexpr size_t kMaxVertices = size_t{1} << 16;
  /// Most vertex indices a mesh file may list (three per triangle).
  static constexpr size_t kMaxIndices = 3 * kMaxVertices;

  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // one per position (may be empty)
  std::vector<glm::vec2> uvs;      // one per position (may be empty)
  std::vector<glm::vec4> colors;   // one per position, multiplied with the material (may be empty: white)
  std::vector<uint32_t> indices;   // three per triangle
  std::vector<MeshGroup> groups;   // group k drawn with material slot k (may be empty: one group)

  size_t vertexCount() const { return positions.size(); }
  size_t triangleCount() const { return indices.size() / 3; }
  /// The groups to draw: `groups`, or one over every index when there are none.
  std::vector<MeshGroup> drawGroups() const;
  Bounds bounds() const;
  /// Smooth normals from the triangles (area-weighted).
  void RecalculateNormals();
  /// Whether the arrays fit together; on failure `why` says what is wrong.
  bool Valid(std::string* why = nullptr) const;

  /// A box centred on the origin; 24 vertices so each face has flat normals.
  static Mesh Box(const glm::vec3& size = glm::vec3(1));
  /// A capped cylinder along Y, centred on the origin.
  static Mesh Cylinder(float radius = 0.5f, float height = 2, int segments = 24);
  /// A flat rectangle in the XZ plane facing +Y, split into subdivisions² cells.
  static Mesh Plane(const glm::vec2& size = glm::vec2(10), int subdivisions = 1);
  /// A ribbon of `width` centred on a path (roads): one vertex pair per point, u across (0 left,
  /// 1 right), v along by distance. Repeated points are skipped; fewer than two points give an empty mesh.
  static Mesh Strip(const std::vector<glm::vec3>& path, float width, const StripOptions& options = {});
};

}  // namespace tl
