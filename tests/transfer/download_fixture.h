// Downloads from a real nginx into a folder of the test's own, with no
// Proxy.ini beside the "executable".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "nginx_server.h"
#include "platform/path.h"
#include "platform/text.h"
#include "temp_dir.h"
#include "transfer/curl_options.h"
#include "transfer/download.h"

class Download : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { vl::StartTransferLibrary(); }
    static void TearDownTestSuite() { vl::StopTransferLibrary(); }
    void SetUp() override {
        platform::OverrideModulePath(platform::FromUtf8(local_.Path("Updater.exe")));
    }
    void StartServer(vltest::NginxOptions options = {}) {
        if (!vltest::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        options.root = release_.path();
        ASSERT_TRUE(server_.Start(options));
    }
    // Progress goes to the window, as the window's run sends it there.
    static vl::TransferLimits ToWindow(platform::HWND window, vl::TransferLimits limits = {}) {
        if (window != 0) {
            limits.report = [window](std::uint64_t total, std::uint64_t received) {
                return vl::SendProgress(window, total, received);
            };
        }
        return limits;
    }
    int Get(platform::HWND window, const std::string& path, const std::string& target) {
        return vl::DownloadFile(server_.BaseUrl() + path, platform::FromUtf8(local_.Path(target)),
                                ToWindow(window))
            .code;
    }
    vltest::TempDir release_{"vl-release"};
    vltest::TempDir local_{"vl-local"};
    vltest::NginxServer server_;
};
