/*
 * Starts the publishing tool as a child process, ended by a 60-second limit, and turns a folder
 * into a sorted list that tests can compare with ==.
 */
#include "publish_tool.h"

#include <algorithm>
#include <filesystem>

namespace vltest {

RunResult RunPublishTool(const std::vector<std::string>& args, const std::string& user) {
    RunOptions options;
    options.argv = {kPublishTool};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.runAsUser = user;
    options.timeout = std::chrono::seconds(60);
    return Run(options);
}

std::vector<std::string> TreeOf(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string path = entry.path().lexically_relative(folder).string();
        // is_directory() follows links, so a link to a folder needs the second test to stay
        // without the slash.
        if (entry.is_directory() && !entry.is_symlink()) path += "/";
        tree.push_back(path);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

}  // namespace vltest
