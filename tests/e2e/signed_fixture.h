// Signed releases end to end: a release folder signed by the real minisign
// with the test key, and Updater-signed.exe (built with its public half) in
// the program folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "updater_fixture.h"

namespace vltest {

inline const std::string kKeyDir = VL_TEST_KEY_DIR;
inline const std::string kBom = "\xEF\xBB\xBF";

inline RunResult Tool(std::vector<std::string> argv) {
    RunOptions options;
    options.argv = std::move(argv);
    options.stdinText = "";
    return vltest::Run(options);
}

inline std::string SecondLine(const std::string& file) {
    const std::string text = ReadFileBytes(file);
    const size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class Signed : public UpdaterTest {
  protected:
    void SetUp() override { SetUpWith({}); }

    // The program folder and a first release, served by nginx with these options.
    void SetUpWith(NginxOptions options) {
        UpdaterTest::SetUp();
        prog_.WriteFile("Updater.exe", ReadFileBytes(VL_BUILD_DIR "/Updater-signed.exe"));
        ASSERT_EQ(chmod(prog_.Path("Updater.exe").c_str(), 0755), 0);
        StartServer(std::move(options));
        Publish({{"a.txt", "alpha"}});
    }

    // minisign -S on the release's Update.txt; `extra` e.g. {"-l"} or {"-t", comment}.
    void Sign(const std::vector<std::string>& extra = {},
              const std::string& key = kKeyDir + "/release.key") {
        std::vector<std::string> argv = {VL_MINISIGN, "-S", "-s",
                                         key,         "-m", release_.Path("Update.txt")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const RunResult result = Tool(argv);
        ASSERT_TRUE(result.ok()) << result.stderrText;
    }

    static std::vector<std::string> Stamped(long long seconds) {
        return {"-t", "timestamp:" + std::to_string(seconds) + "\tfile:Update.txt\thashed"};
    }

    RunResult Publisher(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {VL_BUILD_DIR "/vellacor-publish"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Tool(argv);
    }

    bool Fetched(const std::string& path) const {
        return server_.AccessLog().find("GET /" + path + " ") != std::string::npos;
    }
};

}  // namespace vltest
