// An installation of a Windows updater build for Linux-side drivers that run
// it under Wine: a program folder holding a copy of the program as
// Updater.exe, and a release folder that one nginx on loopback serves. The
// runs of all such tests share the Wine prefix and so its named objects (the
// instance record): their CTest entries hold one lock (wine_named_objects).
// Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "servers.h"
#include "temp_dir.h"
#include "wine_runner.h"

namespace vltest {

class WineUpdaterTest : public testing::Test {
  protected:
    // Copies the Windows build's `program` in as Updater.exe; skips the test
    // when it, Wine or nginx is missing.
    void InstallUpdater(const std::string& program = "Updater.exe");
    // Starts nginx on the release folder and points the installation at it
    // (Config\Server.ini).
    void StartServer(NginxOptions options = {});
    // Writes the files to the release and Update.txt listing them in this
    // order (a path with "\" stands for folders); returns the manifest.
    std::string Publish(const std::vector<std::pair<std::string, std::string>>& files);

    RunOptions UpdaterOptions(const std::vector<std::string>& args) const;
    RunResult Updater(const std::vector<std::string>& args) const;

    // Whether the Updater.log of the program folder (by default prog_) holds
    // a line containing the text.
    bool Logged(const std::string& text) const { return Logged(prog_, text); }
    static bool Logged(const TempDir& folder, const std::string& text);
    // The log's messages, one a line, for failure messages.
    std::string LogLines() const;
    // Whether nginx saw a GET of the path (e.g. "/a.txt").
    bool Fetched(const std::string& path) const;

    static std::string Md5(const std::string& bytes);

    TempDir prog_{"vl-wine-prog"};
    TempDir release_{"vl-wine-release"};
    NginxServer nginx_;
};

}  // namespace vltest
