/*
 * Builds a set of separate installations that share one updater binary, runs that updater in them
 * with a bounded number of processes at once, and reads back the files and settings left behind.
 * The constructor fixes the list of folders, and a position in it identifies an installation in
 * later calls. Results therefore come back in folder order, whatever order the processes end in.
 */
#include "fleet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <utility>

#include "process_runner.h"

namespace vltest {

namespace {

// Dropping the carriage return as well lets CRLF files be split at the newline alone.
std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

}  // namespace

Fleet::Fleet(const std::string& prefix, const std::string& updater, const std::string& baseUrl,
             int size)
    : root_(prefix) {
    // A copy first, so that the links share nothing with the build folder.
    const std::string updaterCopy = root_.Path("Updater.exe");
    WriteFileBytes(updaterCopy, ReadFileBytes(updater));
    // The mode belongs to the inode, so setting it once here covers the hard links made below.
    if (chmod(updaterCopy.c_str(), 0755) != 0) throw std::runtime_error("chmod " + updaterCopy);
    for (int i = 0; i < size; ++i) {
        const std::string name = std::to_string(i);
        root_.WriteFile(name + "/Config/Server.ini", "[Server]\r\nUrl = " + baseUrl + "\r\n");
        const std::string folder = root_.Path(name);
        if (link(updaterCopy.c_str(), (folder + "/Updater.exe").c_str()) != 0 ||
            mkdir(root_.Path(name + "-run").c_str(), 0700) != 0 ||
            mkdir(root_.Path(name + "-config").c_str(), 0700) != 0) {
            throw std::runtime_error("cannot make installation " + folder);
        }
        folders_.push_back(folder);
    }
}

std::vector<FleetRun> Fleet::RunAll(const std::vector<std::string>& args, int parallel) const {
    std::vector<FleetRun> ends(folders_.size());
    std::deque<std::pair<size_t, SpawnedProcess>> running;
    // Waits for the oldest process, not the first to end: with parallel 2, folder 2 starts only
    // once folder 0 is done, even if folder 1 ended earlier. The pop comes last because index and
    // process refer into the front element.
    const auto finishOldest = [&] {
        auto& [index, process] = running.front();
        const std::optional<int> code = process.Wait(std::chrono::seconds(60));
        ends[index].exitCode = code ? *code : process.Stop();
        ends[index].stderrText = process.startError() + process.Stderr();
        running.pop_front();
    };
    for (size_t i = 0; i < folders_.size(); ++i) {
        // Needs parallel to be at least 1, as finishOldest takes the front of a non-empty queue.
        if (static_cast<int>(running.size()) >= parallel) finishOldest();
        RunOptions options;
        options.argv = {folders_[i] + "/Updater.exe"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.workingDirectory = folders_[i];
        options.env["XDG_RUNTIME_DIR"] = folders_[i] + "-run";
        options.env["XDG_CONFIG_HOME"] = folders_[i] + "-config";
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        running.emplace_back(i, Spawn(options));
    }
    while (!running.empty()) finishOldest();
    return ends;
}

std::string Fleet::Setting(int i, const std::string& ini, const std::string& section,
                           const std::string& key) const {
    return IniValue(ReadFileOrEmpty(Folder(i) + "/Config/" + ini), section, key);
}

std::string Fleet::File(int i, const std::string& relpath) const {
    return ReadFileOrEmpty(Folder(i) + "/" + relpath);
}

// The first match wins, and a missing key looks the same as an empty value. Names are
// case-sensitive.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    bool inSection = false;
    // A UTF-8 byte order mark left in place would keep a section header on the first line from
    // matching.
    size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
        } else if (inSection) {
            // Splits at the first equals sign, so "k = a=b" yields "a=b".
            const size_t equals = line.find('=');
            if (equals != std::string::npos && Trimmed(line.substr(0, equals)) == key) {
                return Trimmed(line.substr(equals + 1));
            }
        }
    }
    return {};
}

}  // namespace vltest
