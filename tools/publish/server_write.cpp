/*
 * Puts files and text under one server root and counts what was placed. Object and Copy both go
 * through Place, which copies to a temporary file, checks its digest and only then gives it the
 * final name; Text hands its bytes to WriteReplacingBeside instead. Would comes before any change
 * to the disk in each path, so a dry run follows the same decisions and returns success early. The
 * counters rise in a dry run as well, where they tell what would have been written.
 */
#include "tools/publish/server_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/rollout_file.h"
#include "platform/file.h"
#include "tools/publish/manifest_text.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/report.h"
#include "tools/publish/stream_digest.h"

namespace vl::publish {

namespace {

namespace fs = std::filesystem;

bool MakeFolderOf(const std::string& path, const std::string& relative) {
    std::error_code error;
    // create_directories returns false when the folder already exists, so success is judged by the
    // error code, not by the result.
    fs::create_directories(fs::path(path).parent_path(), error);
    if (!error) return true;
    ReportError(Quoted(relative) + ": its folder cannot be made: " + error.message());
    return false;
}

// The bytes of `source` into the open file; the reason when they do not all go.
std::string CopyInto(const std::string& source, std::FILE* target) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr) return std::string("cannot be read: ") + std::strerror(errno);
    std::vector<char> buffer(1 << 16);
    std::string reason;
    while (reason.empty()) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        // A read of zero bytes means either the end or a failure, and only ferror tells which. An
        // empty source is no error: nothing is written and the reason stays empty.
        if (got == 0) {
            if (std::ferror(in)) reason = "cannot be read to its end";
            break;
        }
        if (std::fwrite(buffer.data(), 1, got, target) != got) {
            reason = std::string("cannot be written: ") + std::strerror(errno);
        }
    }
    std::fclose(in);
    return reason;
}

}  // namespace

ServerWriter::ServerWriter(std::string root, bool dryRun)
    : root_(std::move(root)), dryRun_(dryRun) {}

std::string ServerWriter::At(const std::string& relative) const { return root_ + "/" + relative; }

// True in a dry run, which callers take as their cue to return success before they touch the disk.
bool ServerWriter::Would(const std::string& relative) const {
    if (dryRun_) std::printf("would write %s\n", relative.c_str());
    return dryRun_;
}

bool ServerWriter::Object(const std::string& source, const std::string& digest) {
    // Named by content: one already there with that content stays untouched.
    if (DigestOfFile(At(ObjectPath(digest))) == digest) {
        ++objectsKept_;
        return true;
    }
    if (!Place(source, ObjectPath(digest), digest)) return false;
    ++objectsWritten_;
    return true;
}

// Unlike Object, this replaces the target even when it already has the right content.
bool ServerWriter::Copy(const std::string& source, const std::string& relative,
                        const std::string& digest) {
    if (!Place(source, relative, digest)) return false;
    ++copied_;
    return true;
}

bool ServerWriter::Place(const std::string& source, const std::string& relative,
                         const std::string& digest) {
    if (Would(relative)) return true;
    const std::string target = At(relative);
    if (!MakeFolderOf(target, relative)) return false;
    std::string temporary;
    std::string error;
    std::FILE* file = CreateTemporary(TemporaryPrefixBeside(target), &temporary, &error);
    if (file == nullptr) {
        ReportError(Quoted(relative) + ": cannot create a temporary file beside it: " + error);
        return false;
    }
    std::string reason = CopyInto(source, file);
    // The flush and the close stand left of && so that they run even after a failed copy;
    // otherwise the stream would stay open. The first reason found is the one reported. Both come
    // before the digest is taken, because buffered bytes would not yet be in the file.
    if (!platform::FlushStreamToDisk(file) && reason.empty()) reason = "cannot be written";
    if (std::fclose(file) != 0 && reason.empty()) reason = "cannot be written";
    // The release may have changed since it was digested; what the manifest
    // names must be what arrives.
    if (reason.empty() && DigestOfFile(temporary) != digest) {
        reason = "differs from its digest " + digest + "; did the release change meanwhile?";
    }
    if (reason.empty()) reason = PutInPlace(temporary, target);
    if (reason.empty()) return true;
    // Reached only on failure. The separate error code keeps a failed removal from throwing or
    // hiding the real reason.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    ReportError(Quoted(relative) + ": " + reason);
    return false;
}

bool ServerWriter::Folder(const std::string& relative) {
    std::error_code error;
    // An existing folder is accepted before Would is asked, so a dry run does not list it. The
    // added slash marks the name as a folder in the output.
    if (fs::is_directory(At(relative), error) || Would(relative + "/")) return true;
    fs::create_directories(At(relative), error);
    if (!error) return true;
    ReportError(Quoted(relative) + ": cannot be made: " + error.message());
    return false;
}

bool ServerWriter::Text(const std::string& relative, const std::string& bytes) {
    if (Would(relative)) return true;
    const std::string target = At(relative);
    if (!MakeFolderOf(target, relative)) return false;
    std::vector<Problem> problems = WriteReplacingBeside(
        target, bytes, [](std::u16string_view) { return std::vector<Problem>(); });
    // The writer was given the absolute target; its problems are renamed so that messages show the
    // path below the server folder.
    for (Problem& problem : problems) problem.path = relative;
    ReportProblems(problems);
    return problems.empty();
}

// Callers compare the result with an expected digest, so the empty string for a missing file, a
// folder or a failed read simply counts as a mismatch.
std::string DigestOfFile(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return {};
    FileDigester digester;
    std::string digest;
    return digester.Digest(UpdaterChars(path), &digest) ? digest : std::string();
}

}  // namespace vl::publish
