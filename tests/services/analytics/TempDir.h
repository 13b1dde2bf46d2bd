/*
 * Gives each test a folder path under the system's temporary directory, named after the process
 * and the test, and deletes its contents before and after use.
 */
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tl::test {

// A fresh folder per test, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterised test names contain slashes, which would otherwise turn into subfolders.
    for (char& c : name)
      if (c == '/') c = '_';
    path =
        std::filesystem::temp_directory_path() / ("tl-analytics-" + std::to_string(::getpid()) + "-" + name);
    // Clears leftovers but does not create the folder; whatever writes there must do so.
    std::filesystem::remove_all(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace tl::test
