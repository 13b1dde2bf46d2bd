// What the track builder makes of each feature of a small track: the path and road, the props
// with the tags and bodies the cars react to, the set-pieces with their event lists and cameras,
// the tunnel, and the finish line with its spots.
#include <gtest/gtest.h>

#include "engine/camera/VirtualCamera.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/Assets.h"
#include "game/effects/Tunnel.h"
#include "game/race/CameraTrigger.h"
#include "game/race/Track.h"
#include "game/race/TrackBuilder.h"
#include "game/vehicles/Obstacle.h"
#include "game/vehicles/PathManager.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

struct TrackBuilderTest : RaceFixture {
  GameObject* holder = nullptr;
  PathManager* path = nullptr;

  TrackBuilder& Build(const char* desc) {
    GameObject* p = GameObject::Create("Path");
    path = p->AddComponent<PathManager>();
    holder = GameObject::Create("Track");
    holder->SetActive(false);
    auto* b = holder->AddComponent<TrackBuilder>();
    b->track = std::make_shared<Track>(Track::Parse(nlohmann::json::parse(desc), "tracks/test.json"));
    b->path = path;
    b->cone = Assets::LoadTemplate("templates/track/cone.json");
    b->crate = Assets::LoadTemplate("templates/track/crate.json");
    b->rock = Assets::LoadTemplate("templates/track/rock.json");
    b->barrier = Assets::LoadTemplate("templates/track/barrier.json");
    b->nos = Assets::LoadTemplate("templates/track/nos.json");
    b->ad = Assets::LoadTemplate("templates/track/ad.json");
    holder->SetActive(true);  // built when first shown
    return *b;
  }
  std::vector<GameObject*> Tagged(const std::string& tag) const {
    std::vector<GameObject*> out;
    for (GameObject* o : GameObject::All())
      if (o->tag == tag && o->activeInHierarchy()) out.push_back(o);
    return out;
  }
  GameObject& Child(const std::string& name) const { return holder->transform().Find(name)->gameObject(); }
};

constexpr const char* kTrack = R"({"width": 3, "jumpSpeed": 20,
  "path": [{"straight": 60}, {"straight": 14, "rise": 1.6}, {"straight": 60, "rise": -1.6},
           {"straight": 16, "rise": 2.4}, {"straight": 60, "rise": -2.4}, {"curve": 40, "radius": 80},
           {"straight": 150}],
  "features": [
    {"type": "cone", "at": 30, "x": 1.4}, {"type": "crate", "at": 35, "x": -2}, {"type": "rock", "at": 40, "x": 2.4},
    {"type": "barrier", "at": 45, "x": -2.3, "length": 2}, {"type": "nos", "at": 50}, {"type": "ad", "at": 52},
    {"type": "ramp", "at": 60, "length": 14}, {"type": "gap", "at": 74, "length": 5},
    {"type": "ramp", "at": 134, "length": 16}, {"type": "flight", "at": 151, "length": 40},
    {"type": "flight", "at": 230, "length": 20, "balloon": true, "gap": false},
    {"type": "tunnel", "at": 300, "length": 40}]})";

TEST_F(TrackBuilderTest, BuildsEveryFeatureWithWhatTheCarsReactTo) {
  TrackBuilder& b = Build(kTrack);
  ASSERT_TRUE(b.built());
  const Track& t = *b.track;
  // Waypoints every 4 path units along the whole centreline, first and last on its ends.
  ASSERT_GE(path->GetWaypointCount(), int(t.length() / 4));
  EXPECT_NEAR(glm::distance(path->GetWaypoint(0).position(), t.PointAt(0)), 0, 1e-3);
  EXPECT_NEAR(
      glm::distance(path->GetWaypoint(path->GetWaypointCount() - 1).position(), t.PointAt(t.length())), 0,
      1e-3);

  // Road in three runs: before the gap, between the gap and the flight, after the flight.
  EXPECT_EQ(Tagged("Road").size(), 3u);
  for (GameObject* r : Tagged("Road")) EXPECT_TRUE(r->GetComponent<MeshCollider>());
  // Knocked-away props are kinematic bodies until hit; hard ones are static.
  for (GameObject* o : Tagged("Obstacle")) {
    ASSERT_TRUE(o->GetComponent<Rigidbody>());
    EXPECT_TRUE(o->GetComponent<Rigidbody>()->isKinematic);
    EXPECT_TRUE(o->GetComponent<Obstacle>());
  }
  EXPECT_EQ(Tagged("Obstacle").size(), 2u);
  EXPECT_EQ(Tagged("HardObstacle").size(), 2u);
  for (GameObject* o : Tagged("HardObstacle")) EXPECT_FALSE(o->GetComponent<Rigidbody>());
  EXPECT_NEAR(Child("Barrier4").transform().localScale().x, 2, 1e-4);
  ASSERT_EQ(Tagged("Nos_rwdAds").size(), 1u);
  EXPECT_TRUE(Tagged("Nos_rwdAds")[0]->GetComponent<BoxCollider>()->isTrigger);
  ASSERT_EQ(Tagged("InterstitialAds").size(), 1u);
  EXPECT_NEAR(Tagged("InterstitialAds")[0]->transform().localScale().x, 2 * t.roadHalfWidth(), 1e-3);

  // The wing set-piece: the camera shot at its start, gravity back past its end, three hidden cameras.
  CameraTrigger& start = *Child("SetPiece1Start").GetComponent<CameraTrigger>();
  CameraTrigger& end = *Child("SetPiece1End").GetComponent<CameraTrigger>();
  EXPECT_EQ(start.gameObject().tag, "CameraTrigger");
  EXPECT_EQ(end.gameObject().tag, "ResetCameraTrigger");
  ASSERT_EQ(start.onTriggerEnter.calls().size(), 1u);
  EXPECT_EQ(start.onTriggerEnter.calls()[0].op->name, "CameraEffect");
  ASSERT_EQ(end.onTriggerEnter.calls().size(), 1u);
  EXPECT_EQ(end.onTriggerEnter.calls()[0].op->name, "ResetTrigger");
  ASSERT_EQ(start.vCams.size(), 3u);
  for (auto& cam : start.vCams) {
    EXPECT_FALSE(cam->activeSelf());
    EXPECT_TRUE(cam->GetComponent<VirtualCamera>());
  }
  EXPECT_TRUE(start.GetComponent<BoxCollider>()->isTrigger);
  // Gravity comes back over road.
  EXPECT_FALSE(t.InGap(151 + 40 + 2));
  // The balloon set-piece switches gravity off; the balloon itself is bound to the player's car at start.
  CameraTrigger& balloon = *Child("SetPiece2Start").GetComponent<CameraTrigger>();
  ASSERT_EQ(balloon.onTriggerEnter.calls().size(), 1u);
  EXPECT_EQ(balloon.onTriggerEnter.calls()[0].op->name, "SetGravity");
  EXPECT_EQ(std::get<bool>(balloon.onTriggerEnter.calls()[0].arg), false);
  EXPECT_FALSE(t.InGap(240));  // "gap": false keeps the road under it

  EXPECT_TRUE(Child("Tunnel12").GetComponent<Tunnel>());
  GameObject* line = GameObject::FindWithTag("EndLine");
  ASSERT_TRUE(line);
  EXPECT_NEAR(glm::distance(line->transform().position(), t.PointAt(t.finishAt())), 0.03f, 1e-3);
  GameObject* spots = GameObject::FindWithTag("EndPoints");
  ASSERT_TRUE(spots);
  ASSERT_EQ(spots->transform().childCount(), 7u);
  for (size_t k = 0; k < 6; ++k) {
    // Past the line, two by two, on the road.
    const glm::vec3 p = spots->transform().GetChild(k).position();
    auto hit = Physics::Raycast(p + glm::vec3(0, 0.5f, 0), {0, -1, 0}, 2);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->gameObject->tag, "Road");
  }
  EXPECT_TRUE(spots->transform().GetChild(6).gameObject().GetComponent<ParticleEffect>());
}

TEST_F(TrackBuilderTest, LandingRoadAfterAGapLiesAsLowAsTheCarFalls) {
  TrackBuilder& b = Build(kTrack);
  const Track& t = *b.track;
  // Over 5 units at 20 per second the body falls ½ g (0.25 s)²: the landing road starts that much lower.
  const float fall = 0.5f * 9.81f * 0.25f * 0.25f;
  EXPECT_NEAR(t.RoadDropAt(79), fall + 0.05f, 1e-3);
  EXPECT_FLOAT_EQ(t.RoadDropAt(95), 0);
  auto hit = Physics::Raycast(t.PointAt(79.5f) + glm::vec3(0, 0.3f, 0), {0, -1, 0}, 2);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 0.3f + t.RoadDropAt(79.5f), 0.05f);
}

// The road's collider leaves out rows on flat stretches, never the drawn surface: a ray down onto
// any point of the drawn strip, on a straight, a slope, a crest and a curve, lands on it within the
// 1 mm the collider may drop, with fewer triangles than are drawn.
TEST_F(TrackBuilderTest, RoadColliderLiesOnTheDrawnRoad) {
  Build(R"({"width": 3, "path": [{"straight": 60}, {"straight": 30, "rise": 2}, {"straight": 30, "rise": -2},
            {"curve": 60, "radius": 50}, {"straight": 80}]})");
  const std::vector<GameObject*> roads = Tagged("Road");
  ASSERT_EQ(roads.size(), 1u);
  const GameObject& road = *roads[0];
  const Mesh& drawn = *road.GetComponent<MeshRenderer>()->mesh;
  EXPECT_LT(road.GetComponent<MeshCollider>()->mesh.indices.size(), drawn.indices.size() / 2);
  const glm::vec3 weights[] = {{0.98f, 0.01f, 0.01f},
                               {0.8f, 0.1f, 0.1f},
                               {0.1f, 0.8f, 0.1f},
                               {0.1f, 0.1f, 0.8f},
                               {0.34f, 0.33f, 0.33f}};
  int rays = 0;
  for (size_t i = 0; i + 2 < drawn.indices.size(); i += 3) {
    glm::vec3 corner[3];
    for (int k = 0; k < 3; ++k)
      corner[k] = road.transform().TransformPoint(drawn.positions[drawn.indices[i + k]]);
    for (const glm::vec3& w : weights) {
      const glm::vec3 p = w.x * corner[0] + w.y * corner[1] + w.z * corner[2];
      const auto hit = Physics::Raycast(p + glm::vec3(0, 0.5f, 0), {0, -1, 0}, 1);
      ASSERT_TRUE(hit) << "no road under " << p.x << " " << p.y << " " << p.z;
      EXPECT_EQ(hit->tag, "Road");
      EXPECT_NEAR(hit->point.y, p.y, 1.5e-3f) << "at " << p.x << " " << p.z;
      ++rays;
    }
  }
  EXPECT_GT(rays, 200);
}

}  // namespace
}  // namespace tl::test
