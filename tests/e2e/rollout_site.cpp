/*
 * Drives vellacor-publish as a child process to change a server folder step by step, and lays out
 * release folders for it to publish. Channel and Rollout only build argument lists; Publish runs
 * them and turns the exit into a gtest result.
 */
#include "rollout_site.h"

#include <filesystem>
#include <utility>

#include "process_runner.h"
#include "temp_dir.h"

namespace vltest {

std::string LocalPath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Deletes nothing: writing a second release into the same folder leaves files that only the first
// one had.
void WriteRelease(const std::string& folder, const ReleaseFiles& files) {
    for (const auto& [path, bytes] : files) {
        const std::string file = folder + "/" + LocalPath(path);
        // "Data\a.txt" needs the Data folder before its file can be opened; one that already
        // exists is no error.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        WriteFileBytes(file, bytes);
    }
}

RolloutSite::RolloutSite(std::string serverDir, std::string secretKey)
    : serverDir_(std::move(serverDir)), secretKey_(std::move(secretKey)) {}

::testing::AssertionResult RolloutSite::Publish(std::vector<std::string> args) const {
    RunOptions options;
    options.argv = {VL_BUILD_DIR "/vellacor-publish"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdinText = "";
    const RunResult result = Run(options);
    if (result.ok()) return ::testing::AssertionSuccess();
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    return ::testing::AssertionFailure() << "vellacor-publish" << line << ": exit "
                                         << result.exitCode << ": " << result.stderrText;
}

::testing::AssertionResult RolloutSite::Channel(const std::string& channel,
                                                const std::string& releaseDir) {
    return Publish({"channel", "--key", secretKey_, serverDir_, channel, releaseDir});
}

::testing::AssertionResult RolloutSite::Rollout(const std::string& command,
                                                const std::vector<std::string>& args) {
    // The command precedes the key and args follow the server folder: "raise" with {"25"} runs
    // rollout raise --key, key, folder, 25.
    std::vector<std::string> argv = {"rollout", command, "--key", secretKey_, serverDir_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Publish(argv);
}

}  // namespace vltest
