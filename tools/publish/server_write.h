// Writing into a server folder, which a static web server may be serving
// while it changes: every file goes to a temporary file beside it and is
// renamed into place, so that no client is ever served half of one. A dry
// run names each file it would write, in the same order, and writes nothing.
#pragma once

#include <cstddef>
#include <string>

namespace vl::publish {

class ServerWriter {
  public:
    // `root` is the server folder, absolute.
    ServerWriter(std::string root, bool dryRun);

    // The absolute path of a path below the server folder ("/" between names).
    std::string At(const std::string& relative) const;

    // Each returns false, having said why, when the file cannot be written.
    // The file `source` (absolute, or relative to the working directory) as
    // Update.d/objects/<xx>/<digest>, unless one of that content is there.
    bool Object(const std::string& source, const std::string& digest);
    // The file `source` as `relative`, checked against its digest before it
    // takes the place of what is there.
    bool Copy(const std::string& source, const std::string& relative, const std::string& digest);
    // An empty folder the release lists by its placeholder.
    bool Folder(const std::string& relative);
    // Small text, such as a manifest, a signature or a rollout file.
    bool Text(const std::string& relative, const std::string& bytes);

    std::size_t objectsWritten() const { return objectsWritten_; }
    std::size_t objectsKept() const { return objectsKept_; }
    std::size_t copied() const { return copied_; }

  private:
    bool Would(const std::string& relative) const;
    bool Place(const std::string& source, const std::string& relative, const std::string& digest);

    std::string root_;
    bool dryRun_;
    std::size_t objectsWritten_ = 0;
    std::size_t objectsKept_ = 0;
    std::size_t copied_ = 0;
};

// The digest of the file at this absolute path, empty when it cannot be read.
std::string DigestOfFile(const std::string& path);

}  // namespace vl::publish
