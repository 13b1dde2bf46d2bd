// The layering rules, read from the #include lines of the source tree and from the
// CMake link lines. A broken rule fails with every offending line, so the fix is a
// list to work through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tl::test {
namespace {

namespace fs = std::filesystem;

/// One #include line of the tree.
struct Include {
  std::string file;     // relative to the source root, '/' separated
  int line = 0;         // 1-based
  std::string target;   // what is included, as written
  bool quoted = false;  // "..." rather than <...>
};

const fs::path& Root() {
  static const fs::path root = TL_SOURCE_DIR;
  return root;
}

bool Under(const std::string& path, const std::string& dir) { return path.rfind(dir, 0) == 0; }

/// The folder below `top/` that path lies in ("engine/objects/World.h" -> "objects"),
/// or "" for a file directly in top/.
std::string FolderBelow(const std::string& path, const std::string& top) {
  if (!Under(path, top)) return "";
  const std::string rest = path.substr(top.size());
  const auto slash = rest.find('/');
  return slash == std::string::npos ? "" : rest.substr(0, slash);
}

const std::vector<Include>& Includes() {
  static const std::vector<Include> all = [] {
    std::vector<Include> out;
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    for (const char* top : {"engine", "services", "game", "app", "tests", "bench", "tools"}) {
      if (!fs::exists(Root() / top)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(Root() / top)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string text;
        int n = 0;
        while (std::getline(in, text)) {
          ++n;
          std::smatch m;
          if (!std::regex_search(text, m, include)) continue;
          out.push_back({fs::relative(entry.path(), Root()).generic_string(), n, m[2], m[1] == "\""});
        }
      }
    }
    return out;
  }();
  return all;
}

/// True when the header's opening comment marks it as behind its module's public headers.
bool IsEngineInternal(const std::string& header) {
  std::ifstream in(Root() / header);
  std::string text;
  for (int n = 0; n < 12 && std::getline(in, text); ++n)
    if (text.find("Engine-internal") != std::string::npos) return true;
  return false;
}

std::string Where(const Include& inc) {
  return inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target;
}

/// A rule: returns why the include breaks it, or "" when it is fine.
struct Rule {
  std::string name;
  std::function<std::string(const Include&)> broken;
};

std::string Forbid(const Include& inc, const std::string& from, const std::vector<std::string>& tops) {
  if (!Under(inc.file, from) || !inc.quoted) return "";
  for (const auto& top : tops)
    if (Under(inc.target, top)) return Where(inc);
  return "";
}

/// Folders of one layer stack, lowest first; a folder may include itself and those below it.
using Stack = std::vector<std::string>;

std::vector<Rule> StackRules(const std::string& name, const std::string& top, const Stack& stack) {
  std::vector<Rule> rules;
  for (size_t i = 0; i < stack.size(); ++i) {
    const std::set<std::string> allowed(stack.begin(), stack.begin() + long(i) + 1);
    const std::string folder = stack[i];
    rules.push_back({name + "_" + folder, [=](const Include& inc) -> std::string {
                       if (FolderBelow(inc.file, top) != folder || !inc.quoted) return "";
                       const std::string to = FolderBelow(inc.target, top);
                       const bool inStack = std::find(stack.begin(), stack.end(), to) != stack.end();
                       if (!Under(inc.target, top) || (inStack && allowed.count(to))) return "";
                       return Where(inc) + (inStack ? " (a layer above)" : " (not below " + folder + ")");
                     }});
  }
  return rules;
}

// Engine core, lowest first: the one statement of its order (CONVENTIONS.md and
// engine/CMakeLists.txt point here). The frame loop sits on top and drives the rest;
// engine modules (physics, tweens, ...) sit above the core and may use all of it, while
// the core includes none of them.
const Stack kCore = {"json", "log", "time", "input", "replay", "objects", "scenes", "frame"};
// The game, lowest first; files directly in game/ (the type registration) use all of it.
const Stack kGame = {"core", "effects", "monetisation", "garage", "vehicles", "race"};

const std::set<std::string> kAppOnly = {"engine/render/gl/", "engine/platform/sdl/", "engine/platform/web/"};

bool MayUseWindowAndGpu(const std::string& file) {
  for (const char* dir : {"app/", "engine/render/gl/", "engine/platform/sdl/", "engine/platform/web/",
                          "bench/web/", "tests/engine/render/gl/", "tests/engine/platform/sdl/"})
    if (Under(file, dir)) return true;
  return false;
}

std::vector<Rule> Rules() {
  std::vector<Rule> rules = {
      {"engine_knows_no_game_services_or_app",
       [](const Include& inc) {
         return Forbid(inc, "engine/", {"game/", "services/", "app/", "tests/", "bench/"});
       }},
      {"services_know_no_engine",
       [](const Include& inc) {
         return Forbid(inc, "services/", {"engine/", "game/", "app/", "tests/", "bench/"});
       }},
      {"game_knows_no_app",
       [](const Include& inc) {
         return Forbid(inc, "game/", {"app/", "tests/", "bench/"});
       }},
      {"only_the_engine_includes_engine_internal_headers",
       [](const Include& inc) -> std::string {
         const bool user =
             Under(inc.file, "game/") || Under(inc.file, "app/") || Under(inc.file, "services/");
         if (!user || !inc.quoted || !Under(inc.target, "engine/")) return "";
         return IsEngineInternal(inc.target) ? Where(inc) + " (Engine-internal)" : "";
       }},
      {"window_and_gpu_by_app_alone",
       [](const Include& inc) -> std::string {
         if (MayUseWindowAndGpu(inc.file)) return "";
         for (const auto& dir : kAppOnly)
           if (inc.quoted && Under(inc.target, dir)) return Where(inc);
         for (const char* sys : {"SDL", "epoxy/", "GL/", "GLES3/", "emscripten"})
           if (!inc.quoted && Under(inc.target, sys)) return Where(inc);
         return "";
       }},
      {"core_folders_are_placed",
       [](const Include& inc) -> std::string {
         const std::string f = FolderBelow(inc.file, "engine/");
         static const std::set<std::string> modules = {"physics", "tween", "camera", "audio",
                                                       "ui",      "prefs", "render", "platform"};
         if (!Under(inc.file, "engine/") || f.empty()) return "";
         if (std::find(kCore.begin(), kCore.end(), f) != kCore.end() || modules.count(f)) return "";
         return "engine/" + f + "/ is neither in the core order nor a module: place it in this test";
       }},
      {"game_folders_are_placed",
       [](const Include& inc) -> std::string {
         const std::string f = FolderBelow(inc.file, "game/");
         if (f.empty() || std::find(kGame.begin(), kGame.end(), f) != kGame.end()) return "";
         return "game/" + f + "/ has no place in the game's layer order: place it in this test";
       }},
  };
  for (auto* stack : {&kCore, &kGame}) {
    const bool core = stack == &kCore;
    for (auto& r : StackRules(core ? "core" : "game", core ? "engine/" : "game/", *stack))
      rules.push_back(std::move(r));
  }
  return rules;
}

void PrintTo(const Rule& rule, std::ostream* os) { *os << rule.name; }

class Layering : public ::testing::TestWithParam<Rule> {};

TEST_P(Layering, Holds) {
  std::set<std::string> broken;  // a folder rule reports once, not per include
  for (const auto& inc : Includes())
    if (auto why = GetParam().broken(inc); !why.empty()) broken.insert(why);
  std::ostringstream list;
  for (const auto& b : broken) list << "\n  " << b;
  EXPECT_TRUE(broken.empty()) << GetParam().name << " is broken:" << list.str();
}

INSTANTIATE_TEST_SUITE_P(Rules, Layering, ::testing::ValuesIn(Rules()),
                         [](const ::testing::TestParamInfo<Rule>& info) { return info.param.name; });

// A scanner that reads nothing passes every rule: make sure it sees the tree.
TEST(LayeringScanner, SeesTheFrameLoopIncludes) {
  const auto& all = Includes();
  EXPECT_GT(all.size(), 500u);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Include& inc) {
    return inc.file == "engine/frame/Engine.cpp" && inc.target == "engine/objects/World.h";
  }));
  EXPECT_TRUE(IsEngineInternal("engine/objects/World.h"));
  EXPECT_FALSE(IsEngineInternal("engine/objects/GameObject.h"));
}

/// Every CMakeLists.txt below the root (build trees and .git skipped), relative paths.
const std::vector<std::string>& CMakeFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(Root()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), Root()).generic_string();
      if (it->is_directory() && (Under(rel, "build") || Under(rel, ".git"))) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->path().filename() == "CMakeLists.txt" && rel != "CMakeLists.txt") out.push_back(rel);
    }
    return out;
  }();
  return files;
}

/// Lines of the CMake files that `applies` selects naming one of `names`, comments dropped.
std::vector<std::string> CMakeUses(const std::vector<std::string>& names,
                                   const std::function<bool(const std::string&)>& applies) {
  std::vector<std::string> out;
  for (const auto& rel : CMakeFiles()) {
    if (!applies(rel)) continue;
    std::ifstream in(Root() / rel);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
      text = text.substr(0, text.find('#'));
      for (const auto& name : names)
        if (std::regex_search(text, std::regex("(^|[^A-Za-z0-9_:])" + name + "($|[^A-Za-z0-9_])")))
          out.push_back(rel + ":" + std::to_string(n) + " names " + name);
    }
  }
  return out;
}

/// The targets that the CMake files below `top` define.
std::vector<std::string> TargetsUnder(const std::string& top) {
  const std::regex defines(R"((?:tl_library|add_library|add_executable)\(\s*([A-Za-z0-9_]+))");
  std::vector<std::string> out;
  for (const auto& rel : CMakeFiles()) {
    if (!Under(rel, top)) continue;
    std::ifstream in(Root() / rel);
    std::string text;
    while (std::getline(in, text))
      if (std::smatch m; std::regex_search(text, m, defines)) out.push_back(m[1]);
  }
  return out;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::ostringstream list;
  for (const auto& l : lines) list << "\n  " << l;
  return list.str();
}

// Test programs share one name pattern (presets, scripts and docs name them).
TEST(LayeringNames, TestProgramsAreNamedTlAreaTests) {
  const std::regex program(R"(tl_test\(\s*([A-Za-z0-9_]+))"), pattern("tl_[a-z0-9_]+_tests");
  std::vector<std::string> odd;
  int programs = 0;
  for (const auto& rel : CMakeFiles()) {
    std::ifstream in(Root() / rel);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
      std::smatch m;
      if (!std::regex_search(text, m, program)) continue;
      ++programs;
      if (!std::regex_match(m[1].str(), pattern))
        odd.push_back(rel + ":" + std::to_string(n) + " " + m[1].str());
    }
  }
  EXPECT_GT(programs, 10);
  EXPECT_TRUE(odd.empty()) << "test programs not named tl_<area>_tests:" << Listed(odd);
}

TEST(LayeringLinks, WindowAndGpuLinkedByAppAlone) {
  std::vector<std::string> names = {"SDL2::SDL2", "SDL2::SDL2main", "PkgConfig::EPOXY", "OpenGL::GL"};
  for (const auto& dir : kAppOnly)
    for (auto& t : TargetsUnder(dir)) names.push_back(t);  // once the renderer and window layer exist
  const auto uses = CMakeUses(names, [](const std::string& rel) { return !MayUseWindowAndGpu(rel); });
  EXPECT_TRUE(uses.empty()) << "linked outside app:" << Listed(uses);
}

TEST(LayeringLinks, LowerLayersLinkNoTargetsAbove) {
  EXPECT_FALSE(TargetsUnder("engine/").empty());
  const std::vector<std::pair<std::string, std::vector<std::string>>> forbidden = {
      {"engine/", {"game/", "services/", "app/"}},
      {"services/", {"engine/", "game/", "app/"}},
      {"game/", {"app/"}},
  };
  for (const auto& [from, tops] : forbidden) {
    std::vector<std::string> names;
    for (const auto& top : tops)
      for (auto& t : TargetsUnder(top)) names.push_back(t);
    const auto uses = CMakeUses(names, [&](const std::string& rel) { return Under(rel, from); });
    EXPECT_TRUE(uses.empty()) << from << " links a layer above:" << Listed(uses);
  }
}

}  // namespace
}  // namespace tl::test
