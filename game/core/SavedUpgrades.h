#pragma once
// The upgrades each car has been given, kept in the preference store so that a restart
// keeps what the player paid for: per car its stage (numberOfCustomizationsDone), its
// three step counters and its three current values, under keys of their own
// ("car<index>Stage", "car<index>SpeedSteps", "car<index>Speed", ...). A value is stored
// as its float's bits, so a restarted game drives the same car to the last bit. The rest
// of the catalogue stays as authored.
//
//   SavedUpgrades::Save(GameConstants::selectedCarIndex, car);  // after a step is bought
//   SavedUpgrades::Load(*ScriptableCar::Catalogue());           // once, at start-up

namespace tl {

class ScriptableCar;
struct CarAttributes;

namespace SavedUpgrades {

/// Stores car `index`'s stage, step counters and current values.
void Save(int index, const CarAttributes& car);
/// Puts every car's saved upgrades into the catalogue. A damaged save (a value that is no
/// finite number or below 0, a count below 0, a stage past any car's steps) is left out for
/// that car, with one error line; the save itself is kept.
void Load(ScriptableCar& cars);

}  // namespace SavedUpgrades
}  // namespace tl
