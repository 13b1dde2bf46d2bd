#pragma once
// A fresh scratch folder per test case for whole-game runs: data folders, scripts, traces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tl::test {

/// Empties and creates <temp>/<prefix>-<pid>-<case name>; a parameterised case's '/' becomes '_'.
inline std::filesystem::path FreshRunFolder(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& ch : name)
    if (ch == '/') ch = '_';
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace tl::test
