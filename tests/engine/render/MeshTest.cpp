#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/Mesh.h"

namespace tl::test {

namespace {

// Every triangle faces the way its vertices' normals point, and the arrays fit.
void ExpectConsistent(const Mesh& m, const char* what) {
  std::string why;
  ASSERT_TRUE(m.Valid(&why)) << what << ": " << why;
  ASSERT_EQ(m.normals.size(), m.positions.size()) << what;
  ASSERT_EQ(m.uvs.size(), m.positions.size()) << what;
  for (size_t t = 0; t < m.indices.size(); t += 3) {
    const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
                    c = m.positions[m.indices[t + 2]];
    const glm::vec3 face = glm::cross(b - a, c - a);
    ASSERT_GT(glm::length(face), 0) << what << " triangle " << t / 3 << " is degenerate";
    for (int k = 0; k < 3; ++k)
      ASSERT_GT(glm::dot(face, m.normals[m.indices[t + size_t(k)]]), 0)
          << what << " triangle " << t / 3 << " faces inwards";
  }
}

TEST(Mesh, BuildersMakeClosedOutwardFacingShapes) {
  struct Case {
    const char* what;
    Mesh mesh;
    size_t triangles;
    glm::vec3 min, max;
  } cases[] = {
      {"box", Mesh::Box({2, 1, 4}), 12, {-1, -0.5f, -2}, {1, 0.5f, 2}},
      {"cylinder", Mesh::Cylinder(0.5f, 2, 12), 12 * 4, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
      {"plane", Mesh::Plane({10, 6}, 3), 3 * 3 * 2, {-5, 0, -3}, {5, 0, 3}},
  };
  for (auto& c : cases) {
    ExpectConsistent(c.mesh, c.what);
    EXPECT_EQ(c.mesh.triangleCount(), c.triangles) << c.what;
    const Bounds b = c.mesh.bounds();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(b.min[k], c.min[k], 1e-4f) << c.what;
      EXPECT_NEAR(b.max[k], c.max[k], 1e-4f) << c.what;
    }
  }
  // The plane faces up.
  EXPECT_EQ(Mesh::Plane().normals[0], glm::vec3(0, 1, 0));
}

TEST(Mesh, StripFollowsThePathAndFacesUp) {
  // A road that goes forward, turns right and climbs a little; one point repeated.
  const std::vector<glm::vec3> path = {{0, 0, 0}, {0, 0, 10}, {0, 0, 10}, {10, 1, 20}, {20, 2, 20}};
  const Mesh m = Mesh::Strip(path, 6, {.uvLength = 10});
  ExpectConsistent(m, "strip");
  ASSERT_EQ(m.vertexCount(), 2 * (path.size() - 1));
  // Left of travel is −X at the start, and the pair is `width` apart around the point.
  EXPECT_EQ(m.positions[0], glm::vec3(-3, 0, 0));
  EXPECT_EQ(m.positions[1], glm::vec3(3, 0, 0));
  const std::vector<glm::vec3> kept = {path[0], path[1], path[3], path[4]};
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_NEAR(glm::distance(m.positions[2 * i], m.positions[2 * i + 1]), 6, 1e-4f);
    EXPECT_NEAR(glm::distance((m.positions[2 * i] + m.positions[2 * i + 1]) * 0.5f, kept[i]), 0, 1e-4f);
    EXPECT_GT(m.normals[2 * i].y, 0.9f);
  }
  // At the last point the road heads +X, so its right side is −Z.
  EXPECT_LT(m.positions.back().z, 20);
  // v counts path units per texture repeat.
  EXPECT_FLOAT_EQ(m.uvs[2].y, 1);
  EXPECT_NEAR(m.uvs[4].y, 1 + std::sqrt(201.0f) / 10, 1e-5f);
  EXPECT_EQ(m.uvs[0].x, 0);
  EXPECT_EQ(m.uvs[1].x, 1);

  EXPECT_EQ(Mesh::Strip({{0, 0, 0}}, 6).vertexCount(), 0u);
  EXPECT_EQ(Mesh::Strip({}, 6).triangleCount(), 0u);
}

TEST(Mesh, ValidNamesWhatIsWrong) {
  Mesh m = Mesh::Box();
  m.indices.push_back(0);
  std::string why;
  EXPECT_FALSE(m.Valid(&why));
  EXPECT_NE(why.find("multiple of 3"), std::string::npos);
  m.indices.push_back(0);
  m.indices.push_back(99);
  EXPECT_FALSE(m.Valid(&why));
  EXPECT_NE(why.find("99"), std::string::npos);
  m = Mesh::Box();
  m.normals.pop_back();
  EXPECT_FALSE(m.Valid(&why));
  m = Mesh::Box();
  m.colors.assign(m.vertexCount() - 1, glm::vec4(1));
  EXPECT_FALSE(m.Valid(&why));
  EXPECT_NE(why.find("colour"), std::string::npos);

  // Normals can be rebuilt from the triangles.
  Mesh p = Mesh::Plane({2, 2}, 2);
  p.normals.clear();
  p.RecalculateNormals();
  for (auto& n : p.normals) EXPECT_NEAR(n.y, 1, 1e-5f);
}

}  // namespace
}  // namespace tl::test
