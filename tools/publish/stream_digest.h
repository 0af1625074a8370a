// File digests in the updater's form (lowercase MD5 of the whole content),
// read in pieces so that memory stays small whatever a file's size. One
// digester per thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/md5.h"

namespace vl::publish {

// The digest of everything given to the hash, in the updater's form; false
// when the hash fails.
bool FinishDigest(platform::Md5Hash& hash, std::string* digest);

// The digest of these bytes; empty when the hash fails.
std::string DigestOfBytes(std::string_view bytes);

class FileDigester {
  public:
    FileDigester();
    ~FileDigester();
    FileDigester(const FileDigester&) = delete;
    FileDigester& operator=(const FileDigester&) = delete;

    // The path is named as the updater names files ("\" or "/" between
    // names, relative to the working directory). False when the file cannot
    // be opened or read to its end.
    bool Digest(std::u16string_view path, std::string* digest);

    // The digest of no bytes at all: what a placeholder line carries.
    std::string DigestOfNothing();

  private:
    std::vector<unsigned char> buffer_;
};

}  // namespace vl::publish
