/*
 * Builds a small installation and a release on disk, runs the updater against them and reads back
 * what happened. A test puts the program in place, starts the server, which also writes the
 * address into the configuration, and then runs the updater. Results come from its log and from
 * nginx's access log, both read afresh at each call.
 */
#include "wine_updater_fixture.h"

#include "updater_fixture.h"

namespace vltest {

// GTEST_SKIP returns only from this function, so a test body that calls it goes on unless it
// checks IsSkipped().
void WineUpdaterTest::InstallUpdater(const std::string& program) {
    const std::string path = WindowsProgram(program);
    if (path.empty()) GTEST_SKIP() << WineSkipReason(program);
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    prog_.WriteFile("Updater.exe", ReadFileBytes(path));
}

// Any root the caller set is replaced. The ini file comes after the start, when BaseUrl() belongs
// to a running server.
void WineUpdaterTest::StartServer(NginxOptions options) {
    options.root = release_.path();
    ASSERT_TRUE(nginx_.Start(options));
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + nginx_.BaseUrl() + "\r\n");
}

std::string WineUpdaterTest::Publish(
    const std::vector<std::pair<std::string, std::string>>& files) {
    std::string manifest;
    for (const auto& [path, bytes] : files) {
        std::string local = path;
        // Only the local copy changes: "Data\a.bin" is stored as Data/a.bin, while the manifest
        // keeps the backslash.
        for (char& c : local) c = c == '\\' ? '/' : c;
        release_.WriteFile(local, bytes);
        manifest += Md5(bytes) + "    " + path + "\r\n";
    }
    release_.WriteFile("Update.txt", manifest);
    return manifest;
}

RunOptions WineUpdaterTest::UpdaterOptions(const std::vector<std::string>& args) const {
    RunOptions options{.argv = {prog_.Path("Updater.exe")},
                       .workingDirectory = prog_.path(),
                       .timeout = std::chrono::seconds(120)};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return options;
}

RunResult WineUpdaterTest::Updater(const std::vector<std::string>& args) const {
    return RunUnderWine(UpdaterOptions(args));
}

bool WineUpdaterTest::Logged(const TempDir& folder, const std::string& text) {
    for (const std::string& line : DecodeLogMessages(ReadFileOrEmpty(folder.Path("Updater.log")))) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string WineUpdaterTest::LogLines() const {
    std::string text;
    for (const std::string& line : DecodeLogMessages(ReadFileOrEmpty(prog_.Path("Updater.log")))) {
        text += line + "\n";
    }
    return text;
}

bool WineUpdaterTest::Fetched(const std::string& path) const {
    // The quote and the closing space pin the whole path: "/a.txt" matches neither
    // "/a.txt.minisig" nor "/sub/a.txt". The status is not looked at, so a 404 counts too.
    return nginx_.AccessLog().find("\"GET " + path + " ") != std::string::npos;
}

std::string WineUpdaterTest::Md5(const std::string& bytes) { return Md5Hex(bytes); }

}  // namespace vltest
