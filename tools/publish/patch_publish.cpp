#include "tools/publish/patch_publish.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

#include "platform/console.h"
#include "platform/text.h"
#include "runtime/program_files.h"
#include "tools/publish/digest_all.h"
#include "tools/publish/manifest_text.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/patch_make.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/release_walk.h"
#include "tools/publish/report.h"

namespace vl::publish {

namespace {

namespace fs = std::filesystem;

struct OldFile {
    std::string path;  // absolute
    std::string digest;
    std::uint64_t size = 0;
};

using OldFiles = std::map<std::string, OldFile>;  // by manifest path

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ReportOldProblem(const OldRelease& old, const Problem& problem) {
    ReportError("the old release " + Quoted(old.shown) + ": " + Quoted(problem.path) + ": " +
                problem.reason);
}

bool DigestOldRelease(const OldRelease& old, OldFiles* files) {
    const ReleaseListing listing = ListRelease(old.folder);
    for (const Problem& problem : listing.problems) ReportOldProblem(old, problem);
    if (!listing.problems.empty()) return false;
    std::vector<DigestJob> jobs;
    std::vector<const ReleaseEntry*> jobEntries;
    std::uint64_t totalBytes = 0;
    for (const ReleaseEntry& entry : listing.entries) {
        if (entry.emptyFolder) continue;
        jobs.push_back(DigestJob{UpdaterChars(old.folder + "/" + entry.path), entry.size, {}});
        jobEntries.push_back(&entry);
        totalBytes += entry.size;
    }
    {
        Progress progress(jobs.size(), totalBytes, platform::StderrIsTerminal());
        DigestAll(&jobs, &progress);
    }
    bool whole = true;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ReleaseEntry& entry = *jobEntries[i];
        if (jobs[i].digest.empty()) {
            ReportOldProblem(old, Problem{entry.path, "cannot be read"});
            whole = false;
            continue;
        }
        (*files)[ManifestPath(entry)] =
            OldFile{old.folder + "/" + entry.path, jobs[i].digest, entry.size};
    }
    return whole;
}

// Temporary files a cut run left in Update.d: never served by name, but
// uploaded with the folder.
void ReportLeftovers() {
    for (const char* folder : {"Update.d", "Update.d/patches"}) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!IsTemporaryBeside(name)) continue;
            ReportError(Quoted(std::string(folder) + "/" + name) +
                        ": a temporary file of an interrupted run; delete it");
        }
    }
}

std::vector<Problem> RemoveIndexSignature(bool* removed) {
    std::error_code error;
    *removed = fs::remove(kPatchIndexSignaturePath, error);
    if (!error) return {};
    return {Problem{kPatchIndexSignaturePath,
                    "no longer matches and cannot be removed: " + error.message()}};
}

}  // namespace

bool FindOldReleases(const std::vector<std::string>& given, std::vector<OldRelease>* olds) {
    bool found = true;
    for (const std::string& folder : given) {
        std::error_code error;
        const fs::file_status status = fs::status(folder, error);
        if (!fs::is_directory(status)) {
            ReportError("the old release " + Quoted(folder) +
                        (status.type() == fs::file_type::not_found ? " does not exist"
                                                                   : " is not a folder"));
            found = false;
            continue;
        }
        fs::path absolute = fs::absolute(folder, error).lexically_normal();
        if (absolute.filename().empty() && absolute != absolute.root_path()) {
            absolute = absolute.parent_path();
        }
        olds->push_back(OldRelease{folder, absolute.string()});
    }
    return found;
}

bool PlanPatches(const std::vector<ReleaseFile>& files, const std::vector<OldRelease>& olds,
                 PatchPlan* plan) {
    ReportLeftovers();
    std::vector<OldFiles> oldFiles(olds.size());
    bool whole = true;
    for (std::size_t i = 0; i < olds.size(); ++i) {
        whole = DigestOldRelease(olds[i], &oldFiles[i]) && whole;
    }
    if (!whole) return false;

    // One patch serves every path, and every old release, that holds its pair.
    std::map<std::string, PatchPair> pairs;
    std::uint64_t totalBytes = 0;
    for (const OldFiles& old : oldFiles) {
        for (const ReleaseFile& file : files) {
            const auto found = old.find(file.path);
            if (found == old.end() || found->second.digest == file.digest || file.size == 0 ||
                file.size > kLargestPatchedFile || found->second.size > kLargestPatchedFile) {
                continue;
            }
            const PatchPair pair{found->second.path, file.diskPath, found->second.digest,
                                 file.digest, file.size};
            if (pairs.emplace(PatchFileName(pair.sourceDigest, pair.targetDigest), pair).second) {
                totalBytes += file.size;
            }
        }
    }

    std::map<std::string, std::uint64_t> listed;  // patch sizes by file name
    std::vector<Problem> problems;
    std::vector<std::string> replaced;
    {
        Progress progress(pairs.size(), totalBytes, platform::StderrIsTerminal(), "making patches");
        for (const auto& [name, pair] : pairs) {
            const PatchMade made = MakePatch(pair);
            progress.FileDone(pair.targetSize);
            if (made.outcome == PatchOutcome::Failed) {
                problems.push_back(Problem{pair.targetPath, made.problem});
                continue;
            }
            if (made.replaced) replaced.push_back(std::string(kPatchFolderPath) + name);
            if (made.outcome == PatchOutcome::NotSmaller) continue;
            if (made.outcome == PatchOutcome::Made) ++plan->made;
            listed.emplace(name, made.size);
            plan->entries.push_back(PatchEntry{pair.targetDigest, pair.targetSize,
                                               pair.sourceDigest, kPatchCodecZstd, made.size,
                                               made.digest});
        }
    }
    for (const std::string& path : replaced) {
        ReportError(Quoted(path) + " did not give its file back when decoded; made again");
    }
    ReportProblems(problems);
    if (!problems.empty()) return false;
    std::sort(plan->entries.begin(), plan->entries.end(),
              [](const PatchEntry& a, const PatchEntry& b) {
                  return std::tie(a.target, a.source) < std::tie(b.target, b.source);
              });

    for (std::size_t i = 0; i < olds.size(); ++i) {
        PatchPlan::Saving saving{olds[i].shown};
        for (const ReleaseFile& file : files) {
            const auto found = oldFiles[i].find(file.path);
            if (found != oldFiles[i].end() && found->second.digest == file.digest) continue;
            ++saving.changed;
            saving.whole += file.size;
            const auto patch = found == oldFiles[i].end()
                                   ? listed.end()
                                   : listed.find(PatchFileName(found->second.digest, file.digest));
            saving.withPatches += patch == listed.end() ? file.size : patch->second;
        }
        plan->savings.push_back(saving);
    }
    return true;
}

bool WritePatchIndex(const PatchPlan& plan, const std::string& manifestDigest,
                     const std::string& folder, bool signingNext, std::string* index) {
    const std::string text = PatchIndexText(manifestDigest, plan.entries);
    std::error_code error;
    fs::create_directories(platform::ToUtf8(kServerFolder), error);
    std::string previous;
    const bool unchanged = ReadWholeFile(kPatchIndexPath, &previous) && previous == text;
    bool removed = false;
    const std::vector<Problem> problems =
        WriteReplacingBeside(kPatchIndexPath, text, [&](std::u16string_view file) {
            std::string back;
            PatchIndex parsed;
            std::string why;
            if (!ReadWholeFile(platform::ToUtf8(file), &back) || back != text ||
                !parsed.Parse(back, &why) || parsed.Size() != plan.entries.size()) {
                return std::vector<Problem>{
                    Problem{kPatchIndexPath, "does not read back as the index written"}};
            }
            // As with the manifest: gone before the new index takes its place.
            return unchanged ? std::vector<Problem>() : RemoveIndexSignature(&removed);
        });
    if (!problems.empty()) {
        ReportProblems(problems);
        ReportError(std::string("Update.txt is written, but ") + kPatchIndexPath +
                    " is as it was: clients fetch whole files");
        return false;
    }
    for (const PatchPlan::Saving& saving : plan.savings) {
        ReportError("from " + Quoted(saving.shown) + ": " +
                    Plural(saving.changed, "changed file", "changed files") + ", " +
                    std::to_string(saving.whole) + " bytes whole, " +
                    std::to_string(saving.withPatches) + " bytes with patches");
    }
    ReportError(std::string("wrote ") + kPatchIndexPath + " listing " +
                Plural(plan.entries.size(), "patch", "patches") + ", " + std::to_string(plan.made) +
                " made now");
    if (removed && !signingNext) {
        ReportError(std::string("removed ") + kPatchIndexSignaturePath +
                    ", the signature of the earlier index; sign again (vellacor-publish --sign "
                    "SECRET_KEY_FILE " +
                    Quoted(folder) + " signs both)");
    }
    *index = text;
    return true;
}

}  // namespace vl::publish
