// Engine paths are relative to the working directory, as they are in the
// program folder; each test works in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

class InProgramFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    vltest::TempDir dir_;

  private:
    std::filesystem::path previous_;
};
