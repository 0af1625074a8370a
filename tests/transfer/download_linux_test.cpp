// What needs Linux alone: a raw listener that never answers, and a small
// file system that fills up.
#define CURL_DISABLE_DEPRECATION 1

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "download_fixture.h"

namespace {

using namespace std::chrono;

TEST_F(Download, APeerThatStopsSendingEndsAWindowlessTransfer) {
    // A listener that never accepts: the connection stands, and nothing comes.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    vl::SetStallLimitSeconds(2);
    const auto start = steady_clock::now();
    const int result =
        vl::DownloadFile("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x",
                         platform::FromUtf8(local_.Path("stalled")))
            .code;
    vl::SetStallLimitSeconds(60);
    close(listener);
    EXPECT_EQ(result, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(steady_clock::now() - start, seconds(10));
}

TEST_F(Download, AFullDiskIsAWriteError) {
    release_.WriteFile("file.bin", std::string(1 << 20, 'f'));
    StartServer();
    // A disk that fills up: a small file system, or the always-full device.
    vltest::TempDir mountPoint("vl-full");
    std::u16string target = u"/dev/full";
    const bool mounted = mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted) target = platform::FromUtf8(mountPoint.Path("file.bin"));
    const vl::TransferOutcome outcome = vl::DownloadFile(server_.BaseUrl() + "file.bin", target);
    EXPECT_EQ(outcome.code, CURLE_WRITE_ERROR);
    EXPECT_EQ(outcome.words,
              "transfer error 23 (Failed writing received data to disk/application): No space "
              "left on the disk");
    if (mounted) {
        EXPECT_LT(vltest::ReadFileBytes(mountPoint.Path("file.bin")).size(), 1u << 20);
        umount(mountPoint.path().c_str());
    }
}

}  // namespace
