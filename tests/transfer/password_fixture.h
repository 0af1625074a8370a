// Each test seals with a key of its own (on Linux, in a settings folder of
// its own; the Windows protection is the user's and ignores the folder).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"
#include "test_env.h"
#include "transfer/password_protection.h"

class Password : public ::testing::Test {
  protected:
    void SetUp() override { vltest::SetEnv("XDG_CONFIG_HOME", config_.path()); }
    static std::u16string Seal(std::u16string_view password) {
        std::u16string stored = u"<not set>";
        EXPECT_TRUE(vl::ProtectProxyPassword(password, &stored));
        return stored;
    }
    vltest::TempDir config_{"vl-config"};
};
