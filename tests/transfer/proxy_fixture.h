// Proxy settings beside the "executable" in a folder of the test's own, with
// a key of its own, and the options one transfer receives from them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"
#include "temp_dir.h"
#include "test_env.h"
#include "transfer/curl_options.h"
#include "transfer/password_protection.h"
#include "transfer/proxy_settings.h"

class ProxySettings : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { vl::StartTransferLibrary(); }
    static void TearDownTestSuite() { vl::StopTransferLibrary(); }
    void SetUp() override {
        platform::OverrideModulePath(platform::FromUtf8(prog_.Path("Updater.exe")));
        vltest::SetEnv("XDG_CONFIG_HOME", config_.path());
    }
    void WriteProxyIni(const std::string& text) { prog_.WriteFile("Config/Proxy.ini", text); }
    // A Proxy.ini whose password is stored sealed, as the dialog stores it.
    void WriteSealedPassword(std::u16string_view password) {
        std::u16string sealed;
        ASSERT_TRUE(vl::ProtectProxyPassword(password, &sealed));
        WriteProxyIni("[Proxy]\nType = 0\nPass = " + platform::ToUtf8(sealed) + "\n");
    }

    // The options one transfer receives from the settings, as text.
    std::vector<std::string> AppliedOptions() {
        std::vector<std::string> options;
        vl::SetCurlOptionRecorder([&](const vl::RecordedOption& o) {
            options.push_back(std::to_string(o.option) + "=" +
                              (o.isText ? "'" + o.text + "'" : std::to_string(o.number)));
        });
        CURL* handle = curl_easy_init();
        vl::ApplyProxySettings(handle);
        curl_easy_cleanup(handle);
        vl::SetCurlOptionRecorder(nullptr);
        return options;
    }
    vltest::TempDir prog_{"vl-prog"};
    vltest::TempDir config_{"vl-config"};
};

inline std::string Opt(CURLoption option, const std::string& value) {
    return std::to_string(option) + "=" + value;
}
