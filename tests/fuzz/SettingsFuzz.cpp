// The settings file, as the ad layer reads it (build settings and the simulated network).
#include "services/ads/MediationSdk.h"
#include "services/ads/SimulatedAdNetwork.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(settings) {
  using namespace tl;
  const auto file = fuzz::WriteInput("settings.json", bytes);
  const ads::EnvLookup noEnvironment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  try {
    ads::LoadAdBuildSettings(file, noEnvironment);
  } catch (const std::exception&) {
  }
  try {
    ads::LoadNetworkSettings(file);
  } catch (const std::exception&) {
  }
}
