// Window mode on an X server that has no other client, as on a kiosk or a
// bare display: such a server resets whenever its last connection closes,
// and a connection opened while it resets fails. The test itself stays off
// the display, so that every start meets a server without clients.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "updater_fixture.h"

namespace vltest {
namespace {

using namespace std::chrono_literals;

class WindowStart : public UpdaterTest {
  protected:
    // An Xvfb that resets when its last client leaves (no -noreset); ":N" or empty.
    std::string StartBareServer() {
        RunOptions options;
        options.argv = {"Xvfb", "-displayfd", "1",         "-screen",
                        "0",    "800x600x24", "-nolisten", "tcp"};
        xvfb_.emplace(Spawn(options));
        if (!xvfb_->startError().empty()) return {};
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end && xvfb_->Running()) {
            const std::string out = xvfb_->Stdout();
            if (out.find('\n') != std::string::npos) return ":" + out.substr(0, out.find('\n'));
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    // The window id the updater published in the instance record, or 0.
    std::uint32_t PublishedWindow() const {
        const std::string path = runtimeDir_ + "/VL_MAPPED_DATA";
        if (access(path.c_str(), F_OK) != 0) return 0;
        const std::string bytes = ReadFileBytes(path);
        if (bytes.size() < 4) return 0;
        std::uint32_t id = 0;
        for (int i = 3; i >= 0; --i)
            id = id << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
        return id;
    }

    std::optional<SpawnedProcess> xvfb_;
};

TEST_F(WindowStart, StartsEveryTimeOnAServerWithoutOtherClients) {
    const std::string display = StartBareServer();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << (xvfb_ ? xvfb_->Stderr() : "");
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        unlink((runtimeDir_ + "/VL_MAPPED_DATA").c_str());
        RunOptions options = UpdaterOptions({});
        options.env["DISPLAY"] = display;
        options.env["NO_AT_BRIDGE"] = "1";
        options.env["GSETTINGS_BACKEND"] = "memory";
        SpawnedProcess updater = Spawn(options);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (PublishedWindow() == 0 && updater.Running() &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_NE(PublishedWindow(), 0u) << updater.Stderr();
        // Ended by force, as a session's end would: the server resets behind it.
        updater.Stop();
    }
}

}  // namespace
}  // namespace vltest
