// Many installations of one updater against one server, for the rollout
// tests. Each is a program folder of its own with the updater hard-linked
// from one copy (a run never writes it), while everything a run writes or
// holds is its own: the settings, the log, the program's files, and the
// runtime and configuration folders where the named objects and keys live.
// One thread drives a fleet.
#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"

namespace vltest {

struct FleetRun {
    int exitCode = -1;
    std::string stderrText;
};

class Fleet {
  public:
    // `size` installations of `updater` below a folder named by `prefix`,
    // reading their server from `baseUrl`.
    Fleet(const std::string& prefix, const std::string& updater, const std::string& baseUrl,
          int size);

    int size() const { return static_cast<int>(folders_.size()); }
    const std::string& Folder(int i) const { return folders_[static_cast<size_t>(i)]; }

    // Runs the updater with `args` in every installation, `parallel` at a
    // time, and returns each one's end in the fleet's order.
    std::vector<FleetRun> RunAll(const std::vector<std::string>& args, int parallel) const;

    // The value of a key in one installation's Config/<ini>, empty when the
    // file, the section or the key is missing.
    std::string Setting(int i, const std::string& ini, const std::string& section,
                        const std::string& key) const;
    // The bytes of a program file; empty when it cannot be read.
    std::string File(int i, const std::string& relpath) const;

  private:
    TempDir root_;
    std::vector<std::string> folders_;
};

// The value of a key in an INI text (UTF-8, with or without a byte-order
// mark, CRLF or LF), empty when missing.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key);

}  // namespace vltest
