// Engine paths are relative to the working directory, as they are in the
// program folder; each test works in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_dir.h"

class InProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }
    vltest::TempDir dir_;

private:
    char previous_[4096];
};
