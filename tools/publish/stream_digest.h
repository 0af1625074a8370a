// File digests in the updater's form (lowercase MD5 of the whole content),
// read in pieces so that memory stays small whatever a file's size. One
// digester per thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vl::publish {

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
