// The preference store's file, opened as at start-up, then written once.
#include <system_error>

#include "engine/prefs/PrefStore.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(prefs) {
  using namespace tl;
  namespace fs = std::filesystem;
  const fs::path dir = fuzz::ContentRoot() / "fuzz" / "prefs";
  std::error_code ec;
  fs::remove_all(dir, ec);  // damaged files are moved aside: start clean each time
  fs::create_directories(dir);
  const auto file = fuzz::WriteInput("prefs/prefs.json", bytes);
  PrefStore store = PrefStore::Open(file, [](std::string_view) {});
  store.SetInt("Coins", store.GetInt("Coins", 100) / 2);
}
