#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh temporary directory, and XDG_RUNTIME_DIR, XDG_CONFIG_HOME and HOME
// pointed into it, so that no alias of the machine running the tests is seen.
// Everything is put back afterwards.
class TTempEnv : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaloom-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern;
    for (const char* dir : {"run", "config", "home"})
      std::filesystem::create_directory(FRoot / dir);
    setenv("XDG_RUNTIME_DIR", (FRoot / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FRoot / "config").c_str(), 1);
    setenv("HOME", (FRoot / "home").c_str(), 1);
  }

  void TearDown() override {
    for (const auto& [name, value] : FSaved)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    if (!FRoot.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(FRoot, ignored);
    }
  }

  std::filesystem::path Root() const { return FRoot; }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
  std::filesystem::path FRoot;
};
