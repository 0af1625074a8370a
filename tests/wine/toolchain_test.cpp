// What the Windows build takes from its toolchain, checked under Wine: the
// static libcurl is the Schannel build that decodes gzip (zlib) and zstd and
// has no other optional library, and the posix-threads runtime gives working
// C++ threads.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(WindowsToolchain, LibcurlUsesSchannelAndDecodesGzipAndZstdOnly) {
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos)
        << info->ssl_version;
    EXPECT_NE(info->features & CURL_VERSION_SSL, 0);
    ASSERT_NE(info->libz_version, nullptr);
    EXPECT_STREQ(info->libz_version, ZLIB_VERSION);
    EXPECT_NE(info->features & CURL_VERSION_LIBZ, 0);
    EXPECT_NE(info->features & CURL_VERSION_ZSTD, 0);
    EXPECT_EQ(info->libidn, nullptr);
    EXPECT_EQ(info->features & (CURL_VERSION_BROTLI | CURL_VERSION_HTTP2), 0);
    curl_global_cleanup();
}

TEST(WindowsToolchain, ThreadsHandOverUnderTheMutex) {
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage == 1; });
        stage = 2;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        stage = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return stage == 2; });
    }
    worker.join();
    EXPECT_EQ(stage, 2);
}

}  // namespace
