/*
 * Builds triangle meshes for basic shapes and ribbons, and measures, shades and checks meshes held
 * as plain vertex and index arrays. The factories fill positions, normals and uvs in step, one
 * entry each per vertex, and the indices then rely on the order in which those vertices were
 * added. Winding follows cross(b - a, c - a), the same product from which RecalculateNormals
 * derives its normals. Valid tests that the arrays still agree with each other.
 */
#include "engine/render/Mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tl {
namespace {

// v must be a unit vector at right angles to normal, because u is derived from the two. half.x is
// the half extent along u, half.y the one along v.
void Quad(Mesh& m, glm::vec3 centre, glm::vec3 normal, glm::vec3 v, glm::vec2 half) {
  // cross(u, v) == normal, so both triangles face along normal.
  const glm::vec3 u = glm::cross(v, normal) * half.x;
  // Scaled only after u is computed, or u would be stretched by half.y as well.
  v *= half.y;
  const auto base = uint32_t(m.positions.size());
  const glm::vec3 corners[4] = {centre - u - v, centre + u - v, centre + u + v, centre - u + v};
  const glm::vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    m.positions.push_back(corners[i]);
    m.normals.push_back(normal);
    m.uvs.push_back(uv[i]);
  }
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

}  // namespace

Bounds Mesh::bounds() const {
  // An empty mesh gives the default box, with both corners at the origin.
  if (positions.empty()) return {};
  Bounds b{positions[0], positions[0]};
  for (const auto& p : positions) {
    b.min = glm::min(b.min, p);
    b.max = glm::max(b.max, p);
  }
  return b;
}

void Mesh::RecalculateNormals() {
  normals.assign(positions.size(), glm::vec3(0));
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    // A triangle with a bad index is left out instead of being read out of range, so this also
    // runs on meshes that Valid would reject.
    if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
    // Not normalised here: the length is twice the triangle's area, which gives large triangles
    // more say in the sum. Vertices are matched by index only, so corners duplicated for a hard
    // edge keep separate normals.
    const glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  // Unused vertices and those whose triangles cancel out have a zero sum, which cannot be
  // normalised, so they get +Y.
  for (auto& n : normals) n = glm::length(n) > 0 ? glm::normalize(n) : glm::vec3(0, 1, 0);
}

std::vector<MeshGroup> Mesh::drawGroups() const {
  if (!groups.empty()) return groups;
  return {MeshGroup{0, uint32_t(indices.size())}};
}

bool Mesh::Valid(std::string* why) const {
  auto fail = [why](std::string s) {
    if (why) *why = std::move(s);
    return false;
  };
  if (indices.size() % 3)
    return fail("index count " + std::to_string(indices.size()) + " is not a multiple of 3");
  if (!normals.empty() && normals.size() != positions.size())
    return fail("normal count differs from position count");
  if (!uvs.empty() && uvs.size() != positions.size()) return fail("uv count differs from position count");
  if (!colors.empty() && colors.size() != positions.size())
    return fail("colour count differs from position count");
  for (size_t i = 0; i < indices.size(); ++i)
    if (indices[i] >= positions.size())
      return fail("index " + std::to_string(i) + " is " + std::to_string(indices[i]) + ", past the " +
                  std::to_string(positions.size()) + " positions");
  if (groups.size() > kMaxGroups)
    return fail(std::to_string(groups.size()) + " groups, more than " + std::to_string(kMaxGroups));
  for (size_t k = 0; k < groups.size(); ++k) {
    const MeshGroup& g = groups[k];
    const std::string at = "group " + std::to_string(k);
    if (g.start % 3 || g.count % 3) return fail(at + ": start and count must be multiples of 3");
    // Added in 64 bits, since start 4294967295 plus count 3 would wrap to 2 in 32 bits and pass.
    if (uint64_t(g.start) + g.count > indices.size())
      return fail(at + " runs to index " + std::to_string(uint64_t(g.start) + g.count) + ", past the " +
                  std::to_string(indices.size()) + " indices");
  }
  for (const auto& p : positions)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      return fail("a position is not finite");
  return true;
}

Mesh Mesh::Box(const glm::vec3& size) {
  Mesh m;
  const glm::vec3 h = size * 0.5f;
  // Each half pair follows the quad's own axes, not x, y, z. On the +X face v is Y, so u runs
  // along Z: for size (2, 4, 6) the centre is (1, 0, 0) and half is (3, 2).
  Quad(m, {h.x, 0, 0}, {1, 0, 0}, {0, 1, 0}, {h.z, h.y});
  Quad(m, {-h.x, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {h.z, h.y});
  Quad(m, {0, h.y, 0}, {0, 1, 0}, {1, 0, 0}, {h.z, h.x});
  Quad(m, {0, -h.y, 0}, {0, -1, 0}, {1, 0, 0}, {h.z, h.x});
  Quad(m, {0, 0, h.z}, {0, 0, 1}, {0, 1, 0}, {h.x, h.y});
  Quad(m, {0, 0, -h.z}, {0, 0, -1}, {0, 1, 0}, {h.x, h.y});
  return m;
}

Mesh Mesh::Cylinder(float radius, float height, int segments) {
  Mesh m;
  const int s = std::max(segments, 3);
  const float h = height * 0.5f;
  // Side: a seam column is repeated so the texture wraps once.
  for (int k = 0; k <= s; ++k) {
    const float a = 2 * std::numbers::pi_v<float> * float(k) / float(s);
    const glm::vec3 n(std::cos(a), 0, std::sin(a));
    // Bottom before top, so column k holds vertices 2k and 2k + 1, which the index loop below
    // relies on.
    for (float y : {-h, h}) {
      m.positions.push_back(n * radius + glm::vec3(0, y, 0));
      m.normals.push_back(n);
      m.uvs.push_back({float(k) / float(s), y > 0 ? 1.0f : 0.0f});
    }
  }
  for (uint32_t k = 0; k < uint32_t(s); ++k) {
    const uint32_t b0 = 2 * k, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
    for (uint32_t i : {b0, t0, t1, b0, t1, b1}) m.indices.push_back(i);
  }
  // Caps.
  for (float y : {h, -h}) {
    const glm::vec3 n(0, y > 0 ? 1 : -1, 0);
    const auto centre = uint32_t(m.positions.size());
    m.positions.push_back({0, y, 0});
    m.normals.push_back(n);
    m.uvs.push_back({0.5f, 0.5f});
    for (int k = 0; k < s; ++k) {
      const float a = 2 * std::numbers::pi_v<float> * float(k) / float(s);
      m.positions.push_back({radius * std::cos(a), y, radius * std::sin(a)});
      m.normals.push_back(n);
      m.uvs.push_back({0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (uint32_t k = 0; k < uint32_t(s); ++k) {
      // The rim has s points with no repeated seam, so the last triangle wraps to the first: with
      // s = 3 and k = 2, p1 is centre + 1.
      const uint32_t p0 = centre + 1 + k, p1 = centre + 1 + (k + 1) % uint32_t(s);
      if (y > 0)
        m.indices.insert(m.indices.end(), {centre, p1, p0});
      else
        m.indices.insert(m.indices.end(), {centre, p0, p1});
    }
  }
  return m;
}

Mesh Mesh::Plane(const glm::vec2& size, int subdivisions) {
  Mesh m;
  const int n = std::max(subdivisions, 1);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const glm::vec2 f(float(i) / float(n), float(j) / float(n));
      m.positions.push_back({(f.x - 0.5f) * size.x, 0, (f.y - 0.5f) * size.y});
      m.normals.push_back({0, 1, 0});
      m.uvs.push_back(f);
    }
  // A row has one more vertex than it has cells. With n = 2, row is 3 and the cell i = 0, j = 1
  // uses a = 3, b = 4, c = 6, d = 7.
  const auto row = uint32_t(n + 1);
  for (uint32_t j = 0; j < uint32_t(n); ++j)
    for (uint32_t i = 0; i < uint32_t(n); ++i) {
      const uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
      m.indices.insert(m.indices.end(), {a, c, d, a, d, b});
    }
  return m;
}

Mesh Mesh::Strip(const std::vector<glm::vec3>& input, float width, const StripOptions& options) {
  Mesh m;
  // Repeated points add no length and would twist the ribbon: skip them.
  std::vector<glm::vec3> pts;
  for (const auto& p : input)
    if (pts.empty() || glm::distance(p, pts.back()) > 1e-5f) pts.push_back(p);
  const std::vector<glm::vec3>& path = pts;
  if (path.size() < 2) return m;
  const glm::vec3 up = glm::length(options.up) > 0 ? glm::normalize(options.up) : glm::vec3(0, 1, 0);
  const float uvLength = options.uvLength > 0 ? options.uvLength : (width > 0 ? width : 1);
  glm::vec3 lastTangent(0, 0, 1), lastSide(1, 0, 0);
  float along = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // Clamping at both ends makes the end tangents one-sided; inner points use the chord between
    // their neighbours, which spreads a bend over both segments.
    const glm::vec3 next = path[std::min(i + 1, path.size() - 1)];
    const glm::vec3 prev = path[i == 0 ? 0 : i - 1];
    glm::vec3 t = next - prev;
    // Repeated points keep the direction they had.
    t = glm::length(t) > 1e-6f ? glm::normalize(t) : lastTangent;
    glm::vec3 side = glm::cross(up, t);
    // When the path runs parallel to up the cross product vanishes, and the last side keeps the
    // ribbon from collapsing.
    side = glm::length(side) > 1e-6f ? glm::normalize(side) : lastSide;
    glm::vec3 normal = glm::cross(t, side);
    normal = glm::length(normal) > 1e-6f ? glm::normalize(normal) : up;
    lastTangent = t;
    lastSide = side;
    if (i > 0) along += glm::distance(path[i], path[i - 1]);
    // With width 4, uvLength 0 and points 10 apart, v goes 0, 2.5, 5.
    const float v = along / uvLength;
    m.positions.push_back(path[i] - side * (width * 0.5f));
    m.positions.push_back(path[i] + side * (width * 0.5f));
    m.normals.push_back(normal);
    m.normals.push_back(normal);
    m.uvs.push_back({0, v});
    m.uvs.push_back({1, v});
  }
  for (uint32_t i = 0; i + 1 < uint32_t(path.size()); ++i) {
    const uint32_t l0 = 2 * i, r0 = l0 + 1, l1 = l0 + 2, r1 = l0 + 3;
    m.indices.insert(m.indices.end(), {l0, l1, r1, l0, r1, r0});
  }
  return m;
}

}  // namespace tl
