// The options that FollowRedirects and MaxKiBps put on a transfer, and none
// without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/curl_options.h"
#include "transfer/transfer_settings.h"

namespace {

std::vector<std::string> AppliedOptions(const std::string& url) {
    std::vector<std::string> options;
    vl::SetCurlOptionRecorder([&](const vl::RecordedOption& o) {
        options.push_back(std::to_string(o.option) + "=" +
                          (o.isText ? "'" + o.text + "'" : std::to_string(o.number)));
    });
    CURL* handle = curl_easy_init();
    vl::ApplyTransferSettings(handle, url, vl::FollowsRedirects());
    curl_easy_cleanup(handle);
    vl::SetCurlOptionRecorder(nullptr);
    return options;
}

std::string Opt(CURLoption option, const std::string& value) {
    return std::to_string(option) + "=" + value;
}

class TransferSettings : public ::testing::Test {
  protected:
    void TearDown() override {
        vl::SetFollowRedirects(false);
        vl::SetReceiveCap(0);
    }
};

TEST_F(TransferSettings, RedirectsGoToHttpAndHttpsOnlyAndNeverDownFromHttps) {
    EXPECT_TRUE(AppliedOptions("http://127.0.0.1/Update.txt").empty());
    vl::SetFollowRedirects(true);
    const std::string follow = Opt(CURLOPT_FOLLOWLOCATION, "1");
    const std::string most = Opt(CURLOPT_MAXREDIRS, "5");
    EXPECT_EQ(
        AppliedOptions("http://127.0.0.1/Update.txt"),
        (std::vector<std::string>{follow, most, Opt(CURLOPT_REDIR_PROTOCOLS_STR, "'http,https'")}));
    EXPECT_EQ(
        AppliedOptions("HTTPS://updates.example/Update.txt"),
        (std::vector<std::string>{follow, most, Opt(CURLOPT_REDIR_PROTOCOLS_STR, "'https'")}));
}

TEST_F(TransferSettings, TheCapIsSharedByTheTransfersAtOnce) {
    vl::SetReceiveCap(256 * 1024);
    EXPECT_EQ(AppliedOptions("http://127.0.0.1/f"),
              (std::vector<std::string>{Opt(CURLOPT_MAX_RECV_SPEED_LARGE, "262144"),
                                        Opt(CURLOPT_BUFFERSIZE, "1024")}));
    {
        const vl::ReceiveCapShare share(4);
        EXPECT_EQ(vl::ReceiveCapPerTransfer(), 65536u);
    }
    EXPECT_EQ(vl::ReceiveCapPerTransfer(), 262144u);
    // A fast cap keeps the download's own block.
    vl::SetReceiveCap(400u * 1024 * 1024);
    EXPECT_EQ(AppliedOptions("http://127.0.0.1/f"),
              (std::vector<std::string>{Opt(CURLOPT_MAX_RECV_SPEED_LARGE, "419430400"),
                                        Opt(CURLOPT_BUFFERSIZE, "102400")}));
    vl::SetReceiveCap(3);
    const vl::ReceiveCapShare share(4);
    EXPECT_EQ(vl::ReceiveCapPerTransfer(), 1u);
}

}  // namespace
