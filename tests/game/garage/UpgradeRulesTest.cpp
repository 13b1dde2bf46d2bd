// Stage sizes, prices and shown numbers of the garage panels.
#include <gtest/gtest.h>

#include "game/core/ScriptableCar.h"
#include "game/garage/UpgradeRules.h"

namespace tl::test {
namespace {

// The cost of a stage is the sum of its step prices for one value, times three. Stage 1 has 4
// steps: 50 + 60 + 70 + 80 = 260, and 3 × 260 = 780.
TEST(UpgradeRules, StagesGrowByTwoStepsAndCostThreeTimesOneValue) {
  struct Case {
    int stage, steps, cost;
  };
  for (const Case c : {Case{0, 2, 330}, Case{1, 4, 780}, Case{2, 6, 1350}}) {
    EXPECT_EQ(UpgradeRules::StepsInStage(c.stage), c.steps) << c.stage;
    EXPECT_EQ(UpgradeRules::StageCost(c.stage), c.cost) << c.stage;
    // The closed form is three values × steps × mean price. For stage 1 the mean is 10 + 55 = 65,
    // so 3 × 4 × 65 = 780.
    EXPECT_EQ(UpgradeRules::StageCost(c.stage), 3 * (2 * c.stage + 2) * (10 * c.stage + 55)) << c.stage;
  }
  EXPECT_EQ(UpgradeRules::StepPrice(0), 50);
  EXPECT_EQ(UpgradeRules::StepPrice(3), 80);
}

TEST(UpgradeRules, ShownNumbersTruncateAndSurviveFloatSteps) {
  struct Case {
    float value, scale;
    int shown;
  };
  float handling = 1;
  // Plain truncation of 105.99998 would show 105, yet 106 is expected, while 3.99 × 5 = 19.95 must
  // still show 19. The rule therefore absorbs float error without rounding up real fractions.
  for (int i = 0; i < 6; ++i) handling += 1.0f / kHandlingDisplayScale;  // six steps: 1.0599998 in float
  float speed = 22;
  for (int i = 0; i < 9; ++i) speed += 2.0f / kSpeedDisplayScale;
  for (const Case c : {Case{12.5f, kSpeedDisplayScale, 37}, Case{0.456f, kHandlingDisplayScale, 45},
                       Case{3.99f, kAccDisplayScale, 19}, Case{handling, kHandlingDisplayScale, 106},
                       Case{speed, kSpeedDisplayScale, 84}, Case{0, kSpeedDisplayScale, 0}})
    EXPECT_EQ(UpgradeRules::Displayed(c.value, c.scale), c.shown) << c.value << " × " << c.scale;
}

TEST(UpgradeRules, StepLabelsUseTheShortestDecimal) {
  EXPECT_EQ(UpgradeRules::StepText(2), "+2");
  EXPECT_EQ(UpgradeRules::StepText(1.5f), "+1.5");
  EXPECT_EQ(UpgradeRules::StepText(0.1f), "+0.1");
}

}  // namespace
}  // namespace tl::test
