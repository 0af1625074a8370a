#include "tools/publish/release_walk.h"

#include <filesystem>
#include <system_error>

#include "platform/text.h"
#include "runtime/program_files.h"
#include "tools/publish/manifest_write.h"

namespace vl::publish {

namespace {

namespace fs = std::filesystem;

const char* KindName(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "a named pipe";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::character:
            return "a character device";
        default:
            return "something other than a file or folder";
    }
}

// The publisher's own output beside the manifest (patches and their index),
// never release content.
const std::string kServerFolderName = platform::ToUtf8(vl::kServerFolder);

class Walker {
  public:
    Walker(const std::string& folder, ReleaseListing* listing)
        : listing_(listing), base_(folder.empty() ? fs::path(".") : fs::path(folder)) {
        std::error_code error;
        root_ = fs::canonical(base_, error).string();
    }

    void Folder(const std::string& relative) {
        std::error_code error;
        bool holdsAnything = false;
        const fs::directory_iterator end;
        fs::directory_iterator it(At(relative), error);
        for (; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            holdsAnything = true;
            if (relative.empty() && (name == kManifestFileName || name == kSignatureFileName ||
                                     name == kServerFolderName)) {
                continue;
            }
            if (relative.empty() && IsTemporaryName(name)) {
                listing_->leftovers.push_back(name);
                continue;
            }
            Examine(relative.empty() ? name : relative + "/" + name);
        }
        if (error) {
            Fail(relative.empty() ? "." : relative,
                 "the folder cannot be listed: " + error.message());
        } else if (!holdsAnything && !relative.empty()) {
            listing_->entries.push_back(ReleaseEntry{relative, true, 0});
        }
    }

  private:
    fs::path At(const std::string& relative) const {
        return relative.empty() ? base_ : base_ / relative;
    }

    void Examine(const std::string& path) {
        std::error_code error;
        const fs::file_status own = fs::symlink_status(At(path), error);
        if (error) return Fail(path, "cannot be examined: " + error.message());
        if (fs::is_symlink(own)) return ExamineLink(path);
        if (fs::is_directory(own)) return Folder(path);
        if (!fs::is_regular_file(own)) return Fail(path, std::string("is ") + KindName(own.type()));
        AddFile(path);
    }

    void ExamineLink(const std::string& path) {
        std::error_code error;
        const fs::path target = fs::canonical(At(path), error);
        if (error) return Fail(path, "is a link that leads nowhere: " + error.message());
        const std::string resolved = target.string();
        if (root_ != "/" && resolved.compare(0, root_.size() + 1, root_ + "/") != 0) {
            return Fail(path, "is a link that leaves the release folder, to " + Quoted(resolved));
        }
        const fs::file_status status = fs::status(target, error);
        if (error) return Fail(path, "is a link that cannot be followed: " + error.message());
        if (fs::is_directory(status)) {
            return Fail(path,
                        "is a link to a folder; the manifest lists files, so copy the folder");
        }
        if (!fs::is_regular_file(status)) {
            return Fail(path, std::string("is a link to ") + KindName(status.type()));
        }
        if (resolved == root_ + "/" + kManifestFileName) {
            return Fail(path, "is a link to Update.txt, which publishing replaces");
        }
        AddFile(path);
    }

    void AddFile(const std::string& path) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(At(path), error);
        listing_->entries.push_back(ReleaseEntry{path, false, error ? 0 : size});
    }

    void Fail(const std::string& path, std::string reason) {
        listing_->problems.push_back(Problem{path, std::move(reason)});
    }

    ReleaseListing* listing_;
    fs::path base_;
    std::string root_;
};

}  // namespace

ReleaseListing ListRelease(const std::string& folder) {
    ReleaseListing listing;
    Walker(folder, &listing).Folder("");
    return listing;
}

}  // namespace vl::publish
