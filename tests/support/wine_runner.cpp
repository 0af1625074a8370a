/*
 * Rewrites a request to run a Windows program into one that runs the Wine wrapper script, then
 * passes it to the ordinary Run or Spawn. The build folder found here supplies both the programs
 * and the Wine prefix, so the two change together.
 */
#include "wine_runner.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#ifndef VL_WINDOWS_BUILD_DIR
#error "VL_WINDOWS_BUILD_DIR must name the Windows build folder"
#endif
#ifndef VL_SOURCE_DIR
#error "VL_SOURCE_DIR must name the source tree"
#endif

namespace vltest {
namespace {

bool WineInstalled() {
    // Looks in these two folders only; PATH is not searched.
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
        if (::access((std::string(dir) + "wine").c_str(), X_OK) == 0) return true;
    }
    return false;
}

// wine-run.sh makes the prefix on first use and hands the exit code through.
RunOptions ThroughWine(RunOptions options) {
    std::vector<std::string> argv{std::string(VL_SOURCE_DIR) + "/scripts/wine-run.sh", "--prefix",
                                  WindowsBuildDir() + "/wine-prefix"};
    // The program and its arguments follow the script's own options, in their original order.
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = std::move(argv);
    options.runAsUser.clear();
    // Tests speak only to loopback servers: no proxy from the environment.
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        options.unsetEnv.emplace_back(name);
    }
    return options;
}

}  // namespace

std::string WindowsBuildDir() {
    const char* dir = std::getenv("VL_WINDOWS_BUILD_DIR");
    // The variable is read on each call, and an empty value falls back to the compiled-in folder.
    return dir != nullptr && *dir != '\0' ? dir : VL_WINDOWS_BUILD_DIR;
}

std::string WindowsProgram(const std::string& name) {
    std::string path = WindowsBuildDir() + "/" + name;
    // Read permission is enough, as Wine loads the file itself.
    if (!WineInstalled() || ::access(path.c_str(), R_OK) != 0) return {};
    return path;
}

std::string WineSkipReason(const std::string& name) {
    // Meaningful only after WindowsProgram returned empty: with Wine present, the build is named
    // as the cause without another check.
    if (!WineInstalled()) return "wine is not installed";
    return name + " is not built in " + WindowsBuildDir() + " (scripts/build-windows.sh)";
}

RunResult RunUnderWine(RunOptions options) { return Run(ThroughWine(std::move(options))); }

SpawnedProcess SpawnUnderWine(RunOptions options) { return Spawn(ThroughWine(std::move(options))); }

}  // namespace vltest
