/*
 * Keeps an opponent's place text in step with its optional 3D label and lists the component's
 * fields for reflection. Reflect names each member by string, so a new field needs its own entry
 * there.
 */
#include "game/race/RaceOpponent.h"

#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/ui/TextLabel3D.h"
#include "game/vehicles/splineMove.h"

namespace tl {

void RaceOpponent::UpdateCarPos(std::string pos) {
  // Unchanged text returns early, which keeps frequent calls cheap. The text is stored even
  // without a label, so ShowsPlace still answers correctly.
  if (pos == carPos) return;
  carPos = std::move(pos);
  if (posLabel)
    if (auto* label = posLabel->GetComponent<TextLabel3D>()) label->text = carPos;
}

void RaceOpponent::Reflect(TypeBuilder<RaceOpponent>& t) {
  t.Field("posX", &RaceOpponent::posX)
      .Field("acclSpeed", &RaceOpponent::acclSpeed)
      .Field("carMaxSpeed", &RaceOpponent::carMaxSpeed)
      .Field("brakeSpeed", &RaceOpponent::brakeSpeed)
      .Field("startSpeed", &RaceOpponent::startSpeed)
      .Field("follower", &RaceOpponent::follower)
      .Field("carBody", &RaceOpponent::carBody)
      .Field("carBottomGlow", &RaceOpponent::carBottomGlow)
      .Field("posLabel", &RaceOpponent::posLabel)
      .Field("color", &RaceOpponent::color)
      .Field("carPos", &RaceOpponent::carPos)
      .Op("UpdateCarPos", &RaceOpponent::UpdateCarPos);
}

}  // namespace tl
