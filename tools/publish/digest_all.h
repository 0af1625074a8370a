// Digesting many files at once. MD5 works through one file at a time and is
// bound by the processor, not by a warm page cache, so each further core
// digests files of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/progress.h"

namespace vl::publish {

struct DigestJob {
    std::u16string path;  // as the updater names the file
    std::uint64_t size = 0;
    std::string digest;  // out: empty when the file could not be read
};

void DigestAll(std::vector<DigestJob>* jobs, Progress* progress);

}  // namespace vl::publish
