#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "tools/publish/commands.h"
#include "tools/publish/digest_all.h"
#include "tools/publish/manifest_text.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publishing.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/release_walk.h"
#include "tools/publish/stream_digest.h"

namespace vl::publish {

namespace {

bool Refuse(const std::vector<Problem>& problems) {
    ReportProblems(problems);
    ReportError("nothing written; an existing Update.txt is unchanged");
    return false;
}

std::vector<Problem> RemoveSignature(bool* removed) {
    std::error_code error;
    *removed = std::filesystem::remove(kSignatureFileName, error);
    if (!error) return {};
    return {
        Problem{kSignatureFileName, "no longer matches and cannot be removed: " + error.message()}};
}

std::vector<Problem> NameProblems(const std::vector<ReleaseEntry>& entries) {
    std::vector<Problem> problems;
    for (const ReleaseEntry& entry : entries) {
        if (auto refusal = PathRefusal(entry)) problems.push_back(Problem{entry.path, *refusal});
    }
    const std::vector<Problem> collisions = CaseCollisions(entries);
    problems.insert(problems.end(), collisions.begin(), collisions.end());
    return problems;
}

// The order of the lines: the byte order of their paths as written.
void SortByManifestPath(std::vector<ReleaseEntry>* entries) {
    std::sort(entries->begin(), entries->end(), [](const ReleaseEntry& a, const ReleaseEntry& b) {
        return ManifestPath(a) < ManifestPath(b);
    });
}

// Fills in each line's digest; placeholders carry the digest of no bytes.
std::vector<Problem> Digest(const std::vector<ReleaseEntry>& entries,
                            std::vector<ManifestEntry>* lines) {
    std::vector<DigestJob> jobs;
    std::vector<ManifestEntry*> jobLines;
    std::uint64_t totalBytes = 0;
    const std::string nothing = FileDigester().DigestOfNothing();
    for (std::size_t i = 0; i < lines->size(); ++i) {
        ManifestEntry& line = (*lines)[i];
        if (line.placeholder) {
            line.digest = nothing;
            continue;
        }
        jobs.push_back(DigestJob{UpdaterChars(line.path), entries[i].size, {}});
        jobLines.push_back(&line);
        totalBytes += entries[i].size;
    }
    {
        Progress progress(jobs.size(), totalBytes, platform::StderrIsTerminal());
        DigestAll(&jobs, &progress);
    }
    std::vector<Problem> problems;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (jobs[j].digest.empty())
            problems.push_back(Problem{jobLines[j]->diskPath, "cannot be read"});
        jobLines[j]->digest = jobs[j].digest;
    }
    return problems;
}

}  // namespace

bool PrepareManifest(const std::string& folder, PreparedManifest* prepared) {
    ReleaseListing listing = ListRelease();
    SortByManifestPath(&listing.entries);
    for (const std::string& leftover : listing.leftovers) {
        ReportError("not listing " + Quoted(leftover) +
                    ", a temporary file of an interrupted run; delete it");
    }
    std::vector<ManifestEntry> lines;
    for (const ReleaseEntry& entry : listing.entries) {
        lines.push_back(ManifestEntry{{}, ManifestPath(entry), entry.path, entry.emptyFolder});
    }
    std::vector<Problem> problems = listing.problems;
    const std::vector<Problem> named = NameProblems(listing.entries);
    problems.insert(problems.end(), named.begin(), named.end());
    if (!problems.empty()) return Refuse(problems);
    if (lines.empty()) {
        ReportError("the folder " + Quoted(folder) + " holds nothing to publish");
        return Refuse({});
    }

    problems = Digest(listing.entries, &lines);
    if (!problems.empty()) return Refuse(problems);
    prepared->text = ManifestText(lines);
    prepared->lines = std::move(lines);
    prepared->entries = std::move(listing.entries);
    return true;
}

namespace {

bool WritePreparedManifest(const std::string& folder, const PreparedManifest& prepared,
                           bool signingNext) {
    const std::string& text = prepared.text;
    const std::vector<ManifestEntry>& lines = prepared.lines;
    // Without the public key a signature cannot be checked; only the very
    // bytes it was found beside are known not to have made it stale.
    std::string previous;
    const bool unchanged = ReadWholeFile(kManifestFileName, &previous) && previous == text;
    bool removed = false;
    const std::vector<Problem> problems = WriteManifest(text, [&](std::u16string_view file) {
        std::vector<Problem> found = ReadBackProblems(file, lines);
        // Gone before the new manifest takes its place: no moment shows the
        // two together, and a run killed in between leaves the old manifest
        // unsigned, never the new one beside a stale signature.
        if (found.empty() && !unchanged) found = RemoveSignature(&removed);
        return found;
    });
    if (!problems.empty()) return Refuse(problems);
    const auto folders = static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const ManifestEntry& line) { return line.placeholder; }));
    const std::size_t files = lines.size() - folders;
    std::fprintf(stderr,
                 "vellacor-publish: wrote Update.txt listing %zu file%s and %zu empty folder%s\n",
                 files, files == 1 ? "" : "s", folders, folders == 1 ? "" : "s");
    if (removed && !signingNext) {
        ReportError(std::string("removed ") + kSignatureFileName +
                    ", the signature of the earlier Update.txt; sign the new one again "
                    "(vellacor-publish --sign SECRET_KEY_FILE " +
                    Quoted(folder) + ", or minisign -Sm)");
    }
    return true;
}

std::vector<ReleaseFile> ReleaseFiles(const PreparedManifest& prepared) {
    std::vector<ReleaseFile> files;
    for (std::size_t i = 0; i < prepared.lines.size(); ++i) {
        const ManifestEntry& line = prepared.lines[i];
        if (line.placeholder) continue;
        files.push_back(
            ReleaseFile{line.path, line.diskPath, line.digest, prepared.entries[i].size});
    }
    return files;
}

}  // namespace

bool Publish(const std::string& folder, const std::vector<OldRelease>& olds, bool signingNext,
             Publication* publication) {
    PreparedManifest prepared;
    if (!PrepareManifest(folder, &prepared)) return false;
    PatchPlan plan;
    if (!olds.empty() && !PlanPatches(ReleaseFiles(prepared), olds, &plan)) {
        ReportError(std::string("nothing published; an existing Update.txt and ") +
                    kPatchIndexPath + " are unchanged");
        return false;
    }
    if (!WritePreparedManifest(folder, prepared, signingNext)) return false;
    publication->manifest = prepared.text;
    if (olds.empty()) return true;
    return WritePatchIndex(plan, DigestOfBytes(prepared.text), folder, signingNext,
                           &publication->index);
}

int RunPublish(const std::string& folder, const std::vector<std::string>& oldReleases) {
    std::vector<OldRelease> olds;
    if (!FindOldReleases(oldReleases, &olds) || !EnterReleaseFolder(folder)) return kExitFailed;
    Publication publication;
    return Publish(folder, olds, false, &publication) ? kExitDone : kExitFailed;
}

}  // namespace vl::publish
