#pragma once

#include "PosixClock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh temporary directory with XDG_RUNTIME_DIR, XDG_CONFIG_HOME and HOME
// in it, so that the simulator publishes there and no alias of the machine
// is seen. Everything is put back afterwards.
class TSimTestEnv : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessaloom-sim-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern;
    for (const char* dir : {"run", "config", "home"})
      std::filesystem::create_directory(FRoot / dir);
    std::filesystem::permissions(FRoot / "run", std::filesystem::perms::owner_all);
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
    std::error_code ignored;
    if (!FRoot.empty())
      std::filesystem::remove_all(FRoot, ignored);
  }

  std::filesystem::path Root() const { return FRoot; }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
  std::filesystem::path FRoot;
};

// The real clock, which a test can move ahead to stand for a silence that
// has been checked for a while but need not be waited out in full.
class TOffsetClock : public TTickClock {
public:
  std::uint32_t Now() override {
    if (BeforeEachReading)
      BeforeEachReading();
    return FReal.Now() + Offset;
  }
  std::uint32_t Offset = 0;
  std::function<void()> BeforeEachReading;

private:
  TPosixClock FReal;
};

// Calls step until done() holds or the time is up; true if it held.
inline bool Within(int milliseconds, const std::function<bool()>& done,
                   const std::function<void()>& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    step();
  }
  return true;
}

// Calls step for the given time.
inline void For(int milliseconds, const std::function<void()>& step) {
  Within(
      milliseconds, [] { return false; }, step);
}
