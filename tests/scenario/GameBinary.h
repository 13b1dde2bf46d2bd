#pragma once
// Runs the turbolanes binary headless with scripts and reads its trace: the fixture of the
// whole-game scenario tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario/RunFolder.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace fs = std::filesystem;
using nlohmann::json;

struct GameRun {
  int code = -1;
  std::string trace;  // raw bytes
  std::string err;
  std::vector<json> lines;

  std::vector<json> Of(const std::string& kind) const {
    std::vector<json> out;
    for (const json& l : lines)
      if (l["kind"] == kind) out.push_back(l);
    return out;
  }
  /// The first line of a kind whose field has the value (after line `after`), or -1.
  int Find(const std::string& kind, const std::string& field, const json& value, int after = -1) const {
    for (size_t i = size_t(after + 1); i < lines.size(); ++i)
      if (lines[i]["kind"] == kind && lines[i].value(field, json()) == value) return int(i);
    return -1;
  }
};

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct BinaryRun : ::testing::Test {
  fs::path dir;
  int runs = 0;

  void SetUp() override { dir = FreshRunFolder("tl-scenario"); }
  void TearDown() override { fs::remove_all(dir); }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  /// Runs the game with a fresh data folder (or `data` when given); `script` empty for none.
  GameRun Game(const std::string& script, const std::string& extra = "", fs::path data = {}) {
    const std::string n = std::to_string(++runs);
    const fs::path trace = dir / ("trace" + n + ".jsonl"), err = dir / ("err" + n + ".txt");
    if (data.empty()) data = dir / ("data" + n);
    std::string cmd = std::string("'") + TURBOLANES_BIN + "' --headless --quiet --data-dir '" +
                      data.string() + "' --trace '" + trace.string() + "'";
    if (!script.empty()) cmd += " --script '" + Write("script" + n + ".json", script).string() + "'";
    cmd += " " + extra + " 2>'" + err.string() + "'";
    GameRun r;
    const int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.trace = ReadFile(trace);
    r.err = ReadFile(err);
    std::istringstream lines(r.trace);
    for (std::string line; std::getline(lines, line);) r.lines.push_back(tl::test::ParseJson(line));
    return r;
  }
};

}  // namespace tl::test
