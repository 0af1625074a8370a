// Patches made by the zstd tool itself (zstd --patch-from), the reference
// the updater's decoder and the publisher's patches are held against.
#pragma once

#include <string>

#include "temp_dir.h"

namespace vltest {

// The tool's patch from `from` to `to` at `level` (its other defaults, a
// checksum among them), made through files in `scratch`.
std::string ReferencePatch(const TempDir& scratch, const std::string& from, const std::string& to,
                           int level = 3);

}  // namespace vltest
