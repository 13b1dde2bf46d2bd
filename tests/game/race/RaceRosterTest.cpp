/*
 * Runs whole races frame by frame in the fixture's scene and checks the field of opponents that
 * the roster builds. Each test starts a race with Race(), and those that read the finished field
 * call UntilPlaced() first, because the cars are spawned one by one over several frames. The
 * player's mover takes index 0 of FollowersList and the opponents follow in the order of AICars,
 * an offset that the tests rely on throughout. Random draws set the size of the field, so tests
 * that depend on it seed Random before the race or read the count back from GameConstants.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/core/ScriptableCar.h"
#include "game/vehicles/FollowerController.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

using RaceRosterTest = RaceFixture;

// Every opponent's path mover sits at the same place in FollowersList, one after the player's.
void ExpectPaired(const CarsController1& roster) {
  // Asserted before the loop, since index k + 1 would run past the end of a shorter list.
  ASSERT_EQ(roster.FollowersList.size(), roster.AICars.size() + 1);
  for (size_t k = 0; k < roster.AICars.size(); ++k) {
    ASSERT_TRUE(roster.AICars[k]) << k;
    EXPECT_EQ(roster.AICars[k]->follower.get(), roster.FollowersList[k + 1].get()) << k;
  }
}

TEST_F(RaceRosterTest, RaceHasThreeOrFiveOpponentsBehindThePlayer) {
  std::set<size_t> counts;
  // The count is drawn, so one test sees many fresh races.
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    FreshWorld();
    // Seeding comes right before Race(), so nothing drawn while the world is rebuilt can shift the
    // result.
    Random::Seed(seed);
    Race();
    UntilPlaced();
    const size_t n = roster->FollowersList.size();
    counts.insert(n);
    EXPECT_EQ(int(n) - 1, GameConstants::noOfOpponents);
    EXPECT_EQ(roster->FollowersList.at(0).get(), Obj("FollowerTarget").GetComponent<splineMove>());
    EXPECT_EQ(roster->playerFollower.get(), roster->FollowersList.at(0).get());
    ExpectPaired(*roster);
    // The level manager sees the same cars.
    EXPECT_EQ(level->Followers.size(), n);
    EXPECT_EQ(level->CarsAI.size(), n - 1);
  }
  // The sizes include the player: 4 means three opponents and 6 means five. Both must turn up
  // within the twelve seeds, so a change to the order of random draws can break this line alone.
  EXPECT_EQ(counts, (std::set<size_t>{4, 6}));
}

TEST_F(RaceRosterTest, OpponentsDeriveFromThePlayersCar) {
  Race();
  UntilPlaced();
  const FollowerController& player = *Obj("FollowerTarget").GetComponent<FollowerController>();
  const CarAttributes& car = level->carSettings->car.at(0);
  EXPECT_FLOAT_EQ(player.maxCurSpeed, car.carCurSpeed);
  EXPECT_FLOAT_EQ(player.acclSpeed, car.carCurAcc);

  const int n = GameConstants::noOfOpponents;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const RaceOpponent& o = *roster->AICars.at(size_t(i));
    EXPECT_FLOAT_EQ(o.posX, i % 2 == 0 ? -2.0f : 2.0f);
    // The exact comparisons need speeds whose differences are whole numbers that a float holds
    // without rounding.
    const float slower = player.maxCurSpeed - o.carMaxSpeed;
    EXPECT_TRUE(slower == 2 || slower == 3 || slower == 4 || slower == 5) << slower;
    const float quicker = o.acclSpeed - player.acclSpeed;
    EXPECT_TRUE(quicker == 4 || quicker == 6 || quicker == 8) << quicker;
    EXPECT_FLOAT_EQ(o.brakeSpeed, player.brakeSpeed + 3);
    // The first opponent gets the highest start speed and the last gets 2: a field of three has
    // 42, 22 and 2.
    EXPECT_FLOAT_EQ(o.startSpeed, float(20 * (n - i - 1) + 2));
    EXPECT_EQ(o.color, CarsController1::colors.at(size_t(i)));
    EXPECT_FLOAT_EQ(o.follower->distTravelled, 0);
    // On the path's first point, facing as the player's carrier does.
    EXPECT_NEAR(glm::length(o.follower->transform().position() - glm::vec3(0)), 0, 1e-4);
  }
  // The player's body is the carrier's first child, centred, and the path length is known.
  const Transform& carrier = Obj("FollowerTarget").transform();
  EXPECT_EQ(carrier.GetChild(0).gameObject().name, "PlayerCar");
  EXPECT_EQ(carrier.GetChild(0).localPosition(), glm::vec3(0));
  // The scene's waypoints lie at z = 0, 250 and 500, hence a length of 500.
  EXPECT_FLOAT_EQ(player.maxPathLength, 500);
  EXPECT_FALSE(Shown("Levels/Track1/EndPoints/FinishParticles"));
}

struct PlacementTest : RaceFixture, ::testing::WithParamInterface<uint64_t> {};

// Each seed draws its own field of opponents.
TEST_P(PlacementTest, OpponentsArePlacedInTimeAndNotBefore) {
  Random::Seed(GetParam());
  Race();  // the spawn routine starts in this first frame
  // Steps back one frame of 1/60 s, so times count from the beginning of the frame in which the
  // routine started.
  const double start = Time::timeAsDouble() - 1.0 / 60;
  double placedAt = -1, lastSpawnAt = -1;
  size_t seen = 1;
  // 200 frames are about 3.3 s, well beyond the 1.5 s that five opponents need. If placing never
  // happens, placedAt stays -1 and the checks below fail.
  for (int f = 0; f < 200 && placedAt < 0; ++f) {
    Frame();
    if (roster->FollowersList.size() != seen) {
      seen = roster->FollowersList.size();
      lastSpawnAt = Time::timeAsDouble();
    }
    if (GameConstants::gameInitailized) placedAt = Time::timeAsDouble();
  }
  const int n = GameConstants::noOfOpponents;
  SCOPED_TRACE(n);
  // One car every 0.2 s, then a 0.5 s wait: with three opponents the last spawns at 0.6 s and the
  // field is placed at 1.1 s. The tolerance is one and a half frames.
  EXPECT_NEAR(lastSpawnAt - start, 0.2 * n, 1.5 / 60);
  EXPECT_NEAR(placedAt - start, 0.2 * n + 0.5, 1.5 / 60);
  // The tolerance above would let placing come slightly early; this bound allows only for
  // rounding.
  EXPECT_GE(placedAt - lastSpawnAt, 0.5 - 1e-6);
}

INSTANTIATE_TEST_SUITE_P(RaceRoster, PlacementTest, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

TEST_F(RaceRosterTest, SecondSetUpReplacesTheOpponents) {
  GameManager1& gm = Race();
  UntilPlaced();
  std::vector<Ref<GameObject>> first;
  // Starts at 1 because the player's carrier is kept across the second set-up, while the
  // opponents' carriers are destroyed.
  for (size_t k = 1; k < roster->FollowersList.size(); ++k)
    first.emplace_back(roster->FollowersList[k]->gameObject());

  gm.LoadNewLevel();
  Frame();  // the earlier carriers go at the end of the frame
  for (auto& o : first) EXPECT_FALSE(o);
  EXPECT_TRUE(GameObject::Find("FollowerTarget"));
  UntilPlaced();
  // Longer than the 1.5 s of the largest field, so a spawn routine left over from the first set-up
  // would have time to add cars and upset the counts below.
  Run(1.6f);
  ExpectPaired(*roster);
  EXPECT_EQ(int(roster->AICars.size()), GameConstants::noOfOpponents);
  EXPECT_EQ(gm.CarsAI.size(), roster->AICars.size());
  EXPECT_EQ(Obj("FollowerTarget").transform().GetChild(0).gameObject().name, "PlayerCar");
}

// The track's EndPoints object stands at z = 500 and its first six children are one unit apart in
// x, so index 2 gives (2, 0, 500). The seventh child is the particle object, which makes 7 the
// first index with no child behind it.
TEST_F(RaceRosterTest, FinishSpotOfTheKthFinisher) {
  Race();
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(roster->FinishPosition(k - 1), glm::vec3(k - 1, 0, 500)) << k;
  EXPECT_THROW(roster->FinishPosition(7), std::out_of_range);
}

}  // namespace
}  // namespace tl::test
