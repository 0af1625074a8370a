#pragma once

// Runs the Windows build's programs under Wine from Linux-side tests, so that
// the loopback servers of this folder (nginx, squid, dante) serve a Windows
// program as they serve the Linux one. Every run shares one Wine prefix per
// Windows build folder (made once, by scripts/wine-run.sh); the programs see
// Linux paths through Wine's Z: drive, so a Linux TempDir can be their
// program folder. Any thread may call these; runs may overlap.

#include <string>

#include "process_runner.h"

namespace vltest {

// The Windows build folder: $VL_WINDOWS_BUILD_DIR, else the one the tests
// were configured with (build-win beside the sources by default).
std::string WindowsBuildDir();

// The absolute path of a program of the Windows build (e.g. "Updater.exe"),
// or empty when it has not been built or Wine is not installed: tests then
// skip with WineSkipReason().
std::string WindowsProgram(const std::string& name);
std::string WineSkipReason(const std::string& name);

// Like Run and Spawn, with options.argv[0] a Windows program (a path as
// WindowsProgram gives, or a copy of it): it runs under Wine in the shared
// prefix, in options.workingDirectory, and the result's exit code is the
// Windows program's. runAsUser is not supported (the prefix is the caller's).
RunResult RunUnderWine(RunOptions options);
SpawnedProcess SpawnUnderWine(RunOptions options);

}  // namespace vltest
