#include "reference_patch.h"

#include "process_runner.h"

namespace vltest {

std::string ReferencePatch(const TempDir& scratch, const std::string& from, const std::string& to,
                           int level) {
    scratch.WriteFile("patch-from", from);
    scratch.WriteFile("patch-to", to);
    RunOptions options;
    options.argv = {"zstd",
                    "-q",
                    "-f",
                    "-" + std::to_string(level),
                    "--patch-from=" + scratch.Path("patch-from"),
                    scratch.Path("patch-to"),
                    "-o",
                    scratch.Path("patch")};
    return Run(options).ok() ? scratch.ReadFile("patch") : std::string();
}

}  // namespace vltest
