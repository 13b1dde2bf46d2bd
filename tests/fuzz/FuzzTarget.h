#pragma once
// One fuzz target per loader a player or author can hand the game. A target's body takes
// the bytes as the loader's file and must return normally for any input: a clean error
// is fine, a crash, a sanitizer report or a hang is a finding.
//
// Built twice: as a libFuzzer program per target (TL_FUZZ_ENTRY defined; the fuzz
// preset), and all together in the ordinary regression test, which replays every input
// under tests/fuzz/regressions/<target>/.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

namespace tl::fuzz {

using Body = void (*)(std::span<const std::uint8_t> bytes);

/// Every target linked into this program, by name.
inline std::map<std::string, Body>& Targets() {
  static std::map<std::string, Body> targets;
  return targets;
}

struct Registrar {
  Registrar(const char* name, Body body) { Targets()[name] = body; }
};

/// A private content folder for this process: the real content's folders, read-only
/// through links, and `fuzz/` where targets write their input.
const std::filesystem::path& ContentRoot();
/// Writes `bytes` to `fuzz/<name>` under the content root; returns the file.
std::filesystem::path WriteInput(const std::string& name, std::span<const std::uint8_t> bytes);
/// Registers every engine and game type and points the assets at ContentRoot(), once.
void SetUpGame();

}  // namespace tl::fuzz

#ifdef TL_FUZZ_ENTRY
#define TL_FUZZ_ENTRY_POINT(name)                                                     \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    FuzzBody_##name({data, size});                                                    \
    return 0;                                                                         \
  }
#else
#define TL_FUZZ_ENTRY_POINT(name)
#endif

/// Defines target `name`: TL_FUZZ_TARGET(scene) { ... bytes ... }
#define TL_FUZZ_TARGET(name)                                                         \
  static void FuzzBody_##name(std::span<const std::uint8_t> bytes);                  \
  static const ::tl::fuzz::Registrar kFuzzRegistrar_##name(#name, &FuzzBody_##name); \
  TL_FUZZ_ENTRY_POINT(name)                                                          \
  static void FuzzBody_##name(std::span<const std::uint8_t> bytes)
