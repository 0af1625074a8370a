#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/manifest.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tools/publish/commands.h"
#include "tools/publish/digest_all.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/release_walk.h"

namespace vl::publish {

namespace {

// A manifest path ("\" between names) as the disk path it names: the file
// name the updater would give it.
std::string DiskPath(std::u16string_view path) {
    std::u16string out(path);
    for (char16_t& c : out) {
        if (c == u'\\') c = u'/';
    }
    return platform::ToUtf8(out);
}

bool IsDigestForm(std::u16string_view digest) {
    if (digest.size() != kDigestLength) return false;
    for (const char16_t c : digest) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

class Verification {
  public:
    void ReadManifest(ManifestReader* reader) {
        ManifestPiece piece;
        bool inLongLine = false;
        int number = 0;
        while (reader->Read(&piece)) {
            ++number;
            const ManifestLine line = SplitManifestLine(piece);
            if (piece.partOfLongLine && !inLongLine) {
                Differs("line " + std::to_string(number) + ": longer than " +
                        std::to_string(kManifestLineLimit) + " characters");
            }
            inLongLine = piece.partOfLongLine;
            if (piece.partOfLongLine) continue;
            if (!line.namesFile) {
                Differs("line " + std::to_string(number) + ": names no file");
                continue;
            }
            Line(number, line);
        }
    }

    void CompareFiles() {
        std::vector<DigestJob> jobs;
        for (const Listed& listed : files_) jobs.push_back(DigestJob{listed.path, 0, {}});
        {
            Progress progress(jobs.size(), 0, platform::StderrIsTerminal());
            DigestAll(&jobs, &progress);
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const std::string shown = Quoted(DiskPath(files_[i].path));
            if (jobs[i].digest.empty()) {
                Differs((platform::PathExists(files_[i].path) ? "cannot be read: " : "missing: ") +
                        shown);
            } else if (jobs[i].digest != DiskPath(files_[i].digest)) {
                Differs("differs: " + shown);
            }
        }
    }

    void FindUnlisted() {
        const ReleaseListing listing = ListRelease();
        std::set<std::string> unlisted;
        for (const ReleaseEntry& entry : listing.entries) {
            if (IsUpdaterLocalFile(entry.path)) continue;
            if (entry.emptyFolder ? folders_.count(entry.path) == 0
                                  : paths_.count(entry.path) == 0) {
                unlisted.insert(entry.emptyFolder ? entry.path + "/" : entry.path);
            }
        }
        for (const std::string& leftover : listing.leftovers) unlisted.insert(leftover);
        for (const std::string& path : unlisted) Differs("not listed: " + Quoted(path));
        for (const Problem& problem : listing.problems) {
            Differs("cannot be examined: " + Quoted(problem.path) + ": " + problem.reason);
        }
    }

    std::size_t differences() const { return differences_; }

  private:
    struct Listed {
        std::u16string path;
        std::u16string digest;
    };

    void Line(int number, const ManifestLine& line) {
        const std::string where = "line " + std::to_string(number) + ": ";
        const std::string disk = DiskPath(line.relativePath);
        if (!IsSafeRelativePath(line.relativePath)) {
            Differs(where + Quoted(disk) + " is not a safe relative path");
            return;
        }
        if (!IsDigestForm(line.digest)) {
            Differs(where + "its digest is not 32 lowercase hexadecimal digits");
        }
        if (!paths_.insert(disk).second) {
            Differs(where + Quoted(disk) + " is listed again");
            return;
        }
        const bool placeholder = IsPlaceholderPath(line.relativePath);
        const std::size_t slash = line.relativePath.rfind(u'\\');
        const std::u16string folder =
            slash == std::u16string::npos ? std::u16string() : line.relativePath.substr(0, slash);
        // A line this tool would not have written: the updater may still
        // read it, but not necessarily as meant.
        const ReleaseEntry entry{placeholder ? DiskPath(folder) : disk, placeholder, 0};
        if (!entry.path.empty()) {
            if (auto refusal = PathRefusal(entry)) Differs(where + Quoted(disk) + ": " + *refusal);
        }
        if (placeholder) {
            folders_.insert(DiskPath(folder));
            if (!platform::IsFolder(folder.empty() ? std::u16string(u".") : folder)) {
                Differs("missing: " + Quoted(DiskPath(folder) + "/"));
            }
            return;
        }
        files_.push_back(Listed{line.relativePath, line.digest});
    }

    void Differs(const std::string& text) {
        std::printf("%s\n", text.c_str());
        ++differences_;
    }

    std::vector<Listed> files_;
    std::set<std::string> paths_;
    std::set<std::string> folders_;
    std::size_t differences_ = 0;
};

}  // namespace

int RunVerify(const std::string& folder) {
    if (!EnterReleaseFolder(folder)) return kExitFailed;
    ManifestReader reader;
    if (!reader.Open(vl::kManifestFile)) {
        ReportError("the folder " + Quoted(folder) + " holds no readable Update.txt");
        return kExitFailed;
    }
    Verification verification;
    verification.ReadManifest(&reader);
    reader.Close();
    verification.CompareFiles();
    verification.FindUnlisted();
    std::fflush(stdout);
    if (verification.differences() != 0) {
        const std::size_t count = verification.differences();
        ReportError(std::to_string(count) + (count == 1 ? " difference" : " differences") +
                    " from Update.txt");
        return kExitFailed;
    }
    ReportError("the folder matches its Update.txt");
    return kExitDone;
}

}  // namespace vl::publish
