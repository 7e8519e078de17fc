#pragma once

// A GoogleTest fixture around TTempEnv. The environment is made in SetUp and
// put back in TearDown, so a derived fixture's TearDown can still end what
// uses it before it goes.

#include "TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

class TTempEnvTest : public ::testing::Test {
protected:
  void SetUp() override {
    FEnv.emplace();
    ASSERT_TRUE(FEnv->Ok()) << "no temporary directory";
  }
  void TearDown() override { FEnv.reset(); }

  std::filesystem::path Root() const { return FEnv ? FEnv->Root() : std::filesystem::path(); }

private:
  std::optional<TTempEnv> FEnv;
};
