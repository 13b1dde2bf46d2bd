// World labels on screen: their text height held in a readable range and their fade right at the
// lens; laying them out, bunched labels move apart, the nearest stays put.
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/TextLabel3D.h"

namespace tl::test {

namespace {

LabelSpot Spot(float x, float y, float depth) { return {{x, y}, {30, 10}, depth}; }

bool Overlap(const LabelSpot& a, const LabelSpot& b) {
  return std::abs(a.centre.x - b.centre.x) < a.half.x + b.half.x &&
         std::abs(a.centre.y - b.centre.y) < a.half.y + b.half.y;
}

struct LabelLookCase {
  const char* name;
  float depth;
  float size, alpha;  // pixels on a 1000-pixel screen; opacity
  friend void PrintTo(const LabelLookCase& c, std::ostream* os) { *os << c.name; }
};

class LabelLookTest : public ::testing::TestWithParam<LabelLookCase> {};

// A 0.6-unit label through a 90° lens: 0.6 × 500 / depth pixels as it would draw, held between
// 18 and 45 pixels (1.8 % and 4.5 % of the screen), fading from 8 units in front to gone at 3.
TEST_P(LabelLookTest, SizeAndOpacity) {
  const LabelLookCase& c = GetParam();
  TextLabel3D label;
  label.characterSize = 0.6f;
  const TextLabel3D::Look look = label.LookAt(c.depth, 90, 1000);
  EXPECT_NEAR(look.size, c.size, 1e-3f);
  EXPECT_NEAR(look.alpha, c.alpha, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Rules, LabelLookTest,
                         ::testing::Values(LabelLookCase{"AtTheLensItIsGone", 1, 0, 0},
                                           LabelLookCase{"VeryNearItIsBiggestAndFaint", 5, 45, 0.4f},
                                           LabelLookCase{"NearItIsHeldAtTheMost", 6, 45, 0.6f},
                                           LabelLookCase{"MidwayItDrawsAsItIs", 10, 30, 1},
                                           LabelLookCase{"FartherItIsHeldAtTheLeast", 40, 18, 1},
                                           LabelLookCase{"TooFarToReadItIsNotDrawn", 100, 0, 0},
                                           LabelLookCase{"BehindTheLensItIsNotDrawn", -3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LabelLookRulesTest, AFadedLabelFadesAndTheRangeScalesWithTheScreen) {
  TextLabel3D label;
  label.characterSize = 0.6f;
  label.fade = 0.5f;
  EXPECT_NEAR(label.LookAt(10, 90, 1000).alpha, 0.5f, 1e-4f);
  EXPECT_NEAR(label.LookAt(5, 90, 2000).size, 90, 1e-3f);
}

TEST(SpreadLabelsTest, BunchedLabelsEndUpApartWithTheNearestInPlace) {
  // The far one first in the list: order on screen follows depth, not the list.
  std::vector<LabelSpot> spots = {Spot(105, 203, 40), Spot(100, 200, 20), Spot(110, 195, 30)};
  SpreadLabels(spots);
  EXPECT_EQ(spots[1].centre, glm::vec2(100, 200));
  for (size_t i = 0; i < spots.size(); ++i) {
    EXPECT_TRUE(spots[i].shown) << i;
    for (size_t j = i + 1; j < spots.size(); ++j) EXPECT_FALSE(Overlap(spots[i], spots[j])) << i << " " << j;
  }
  EXPECT_GT(spots[2].centre.y, spots[1].centre.y);  // nearer of the two lifted ones goes first
  EXPECT_GT(spots[0].centre.y, spots[2].centre.y);
}

TEST(SpreadLabelsTest, LabelsApartStayWhereTheyAre) {
  std::vector<LabelSpot> spots = {Spot(100, 200, 20), Spot(200, 200, 25), Spot(100, 300, 30)};
  const auto before = spots;
  SpreadLabels(spots);
  for (size_t i = 0; i < spots.size(); ++i) {
    EXPECT_EQ(spots[i].centre, before[i].centre) << i;
    EXPECT_TRUE(spots[i].shown) << i;
  }
}

TEST(SpreadLabelsTest, ALabelThatWouldRiseTooFarIsHidden) {
  // Five labels on one spot: the nearest three fit within the lift limit, the rest hide.
  std::vector<LabelSpot> spots;
  for (int i = 0; i < 5; ++i) spots.push_back(Spot(100, 200, 10.0f + float(i)));
  SpreadLabels(spots);
  EXPECT_TRUE(spots[0].shown && spots[1].shown && spots[2].shown);
  EXPECT_FALSE(spots[3].shown);
  EXPECT_FALSE(spots[4].shown);
  for (size_t i = 0; i < spots.size(); ++i)
    for (size_t j = i + 1; j < spots.size(); ++j)
      if (spots[i].shown && spots[j].shown) {
        EXPECT_FALSE(Overlap(spots[i], spots[j])) << i << " " << j;
      }
}

}  // namespace

}  // namespace tl::test
