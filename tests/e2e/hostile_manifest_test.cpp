// The real updater against a real server whose manifest is hostile: it may
// make the updater fetch and write only the files it lists, never the
// updater's own, and nothing it names reaches the log or the terminal raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "updater_fixture.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

class Hostile : public UpdaterTest {
  protected:
    // Every file and folder in the program folder, "/" between names.
    std::set<std::string> Listing() const {
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(prog_.path())) {
            paths.insert(fs::relative(entry.path(), prog_.path()).string());
        }
        return paths;
    }
    // Serves the file under the path a hostile line names, so that only the
    // updater's refusal keeps it out.
    void Offer(const std::string& path, const std::string& bytes) {
        release_.WriteFile(path, bytes);
    }
};

TEST_F(Hostile, ManifestWritesOnlyWhatItListsAndNamesReachNothingRaw) {
    StartServer();
    const std::string evil = "[Server]\r\nUrl = http://127.0.0.2:1/\r\n";
    const std::string wanted = "the application";
    const std::string esc = "esc\x1b[2J\x1b]0;owned\x07.dll";
    struct Line {
        std::string path;
        std::string bytes;
    };
    const std::vector<Line> hostile = {
        {"Config/Server.ini", evil},
        {"config\\PROXY.INI", "[Proxy]\r\nType = 1\r\n"},
        {"Updater.exe.new\\.placeholder", ""},
        {"CONFIG\\update.ini\\.placeholder", ""},
        {"update.TXT\\x", "x"},
        {"Updater.log", "forged"},
        {"wanted.dll.vltmp", "stale"},
        {esc, "escape"},
        {"cr\rhere.dll", "cr"},
        {"sub/NUL.txt", "device"},
        {"file.txt:stream", "stream"},
        {"../outside.dll", "outside"},
        {"Update.d\\patches.txt", "vellacor-patches 1\n"},
        {"update.D/patches/x.zst", "patch"},
    };
    std::string manifest;
    for (const Line& line : hostile) {
        std::string served = line.path;
        std::replace(served.begin(), served.end(), '\\', '/');
        if (served.find("..") == std::string::npos &&
            served.find(".placeholder") == std::string::npos &&
            served.find('\r') == std::string::npos &&
            served.find("update.TXT") == std::string::npos) {
            Offer(served, line.bytes);
        }
        manifest += ManifestLine(Md5(line.bytes), line.path);
    }
    Offer("caps.dll", "caps");
    manifest += ManifestLine("1A2B3C4D5E6F70811A2B3C4D5E6F7081", "caps.dll");
    manifest += Md5("tabs") + "\t\t\t\ttabs.dll\r\n";
    Offer("wanted.dll", wanted);
    manifest += ManifestLine(Md5(wanted), "wanted.dll");
    release_.WriteFile("Update.txt", manifest);
    const std::string serverIni = ProgramFile("Config/Server.ini");
    std::set<std::string> expected = Listing();

    const RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("wanted.dll"), wanted);
    EXPECT_EQ(ProgramFile("Config/Server.ini"), serverIni);
    for (const char* added : {"wanted.dll", "Update.txt", "Updater.log", "Config/Update.ini"}) {
        expected.insert(added);
    }
    EXPECT_EQ(Listing(), expected);
    EXPECT_FALSE(fs::exists(fs::path(prog_.path()).parent_path() / "outside.dll"));

    // Only the rollout file (none here), the manifest and the one listed
    // file travelled.
    const std::string access = server_.AccessLog();
    EXPECT_EQ(Count(access, "\"GET "), 3u) << access;
    EXPECT_NE(access.find("\"GET /wanted.dll "), std::string::npos) << access;

    // No control character reached the terminal or the log raw; each refused
    // line was logged once.
    EXPECT_EQ(run.stdoutText.find('\x1b'), std::string::npos);
    const std::vector<std::string> log = LogMessages();
    size_t skipped = 0;
    for (const std::string& message : log) {
        EXPECT_EQ(std::count_if(message.begin(), message.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
                  0)
            << message;
        if (message.rfind("Skipping line ", 0) == 0) ++skipped;
    }
    EXPECT_EQ(skipped, hostile.size() + 2);
    EXPECT_TRUE(Contains(log, "Skipping line 8 of Update.txt (a control character in the path): " +
                                  Md5("escape") + "    esc\\x1b[2J\\x1b]0;owned\\x07.dll"));
}

// The updater's own line in capitals names Updater.exe, which is current: no
// request for /UPDATER.EXE, and the next check finds nothing to do.
TEST_F(Hostile, TheUpdatersLineInCapitalsIsTheUpdater) {
    StartServer();
    Offer("Vellacor.exe", "app");
    release_.WriteFile("Update.txt", ManifestLine(Md5(ProgramFile("Updater.exe")), "UPDATER.EXE") +
                                         ManifestLine(Md5("app"), "Vellacor.exe"));
    RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText;
    EXPECT_EQ(server_.AccessLog().find("UPDATER.EXE"), std::string::npos) << server_.AccessLog();
    EXPECT_EQ(ProgramFile("Vellacor.exe"), "app");
    run = RunUpdater({"--check"});
    EXPECT_EQ(run.exitCode, 3) << run.stdoutText;
}

// A manifest naming one file over and over fetches it once.
TEST_F(Hostile, ARepeatedPathIsFetchedOnce) {
    StartServer();
    Offer("f.bin", "content");
    const std::string line = ManifestLine(Md5("content"), "f.bin");
    std::string manifest;
    for (int i = 0; i < 100000; ++i) manifest += line;
    release_.WriteFile("Update.txt", manifest);
    const RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText;
    EXPECT_EQ(Count(server_.AccessLog(), "\"GET /f.bin "), 1u);
}

// Whatever answers in the server's place with a page (a login portal, a
// redirect the updater does not follow) is no manifest: the check and the
// update fail saying so, nothing is created and the state stays as it was.
TEST_F(Hostile, APageIsNoManifest) {
    const std::string login =
        "<!DOCTYPE html>\r\n<html><head><title>Hotel WiFi</title></head>\r\n<body>\r\n"
        "<form action=\"/login\"><input name=\"room\"></form>\r\n</body></html>\r\n";
    NginxOptions options;
    options.locations = {NginxLocation::Redirect("/Update.txt", "/portal/login.html")};
    struct Case {
        const char* what;
        bool redirect;
    };
    for (const Case c : {Case{"login page", false}, Case{"redirect page", true}}) {
        SCOPED_TRACE(c.what);
        server_.Stop();
        release_.WriteFile("Update.txt", login);
        StartServer(c.redirect ? options : NginxOptions{});
        const std::string state =
            "\xEF\xBB\xBF[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\n"
            "Dirty = false\r\nTime = 1\r\n";
        prog_.WriteFile("Config/Update.ini", state);
        std::set<std::string> before = Listing();
        before.erase("Update.txt");
        before.erase("Updater.log");

        RunResult run = RunUpdater({"--check"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Contains(LogMessages(), "Update.txt from the server is not a manifest"));
        run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.stdoutText, "Checking for updates...\n");
        EXPECT_NE(run.stderrText.find("Can't connect to server"), std::string::npos);
        EXPECT_TRUE(Contains(LogMessages(), "Update.txt from the server is not a manifest"));

        EXPECT_EQ(ProgramFile("Config/Update.ini"), state);
        std::set<std::string> after = Listing();
        after.erase("Update.txt");
        after.erase("Updater.log");
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace vltest
