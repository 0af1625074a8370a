// Patches for clients that still hold an earlier release: for every file
// that release holds in other content, a patch from that content to the new
// one in Update.d/patches/, and the index Update.d/patches.txt that names
// them and the manifest they belong to. The folders and their files are as
// the server gives them (see engine/patch_index.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/patch_index.h"

namespace vl::publish {

struct OldRelease {
    std::string shown;   // as given on the command line
    std::string folder;  // absolute, found before the working directory changes
};

// The folders as given; false, having said why, when one is no folder.
bool FindOldReleases(const std::vector<std::string>& given, std::vector<OldRelease>* olds);

// A file of the new release as its manifest lists it.
struct ReleaseFile {
    std::string path;      // as the manifest writes it
    std::string diskPath;  // relative to the release folder, "/" between names
    std::string digest;
    std::uint64_t size = 0;
};

// What the index will list, and what it saves the clients of each old release.
struct PatchPlan {
    struct Saving {
        std::string shown;
        std::size_t changed = 0;        // files to fetch: changed or new
        std::uint64_t whole = 0;        // their bytes
        std::uint64_t withPatches = 0;  // the same, a listed patch in place of its file
    };
    std::vector<PatchEntry> entries;  // by target, then source
    std::vector<Saving> savings;      // in the order of the old releases
    std::size_t made = 0;             // patches written in this run
};

// Digests the old releases (their own files, never their Update.txt) and
// makes or keeps the patches from them to `files` in the working directory
// (the release folder). False, having said why, when a file cannot be read
// or a patch cannot be made; the patches already made stay, named by their
// content.
bool PlanPatches(const std::vector<ReleaseFile>& files, const std::vector<OldRelease>& olds,
                 PatchPlan* plan);

// Writes Update.d/patches.txt for the manifest of this digest, then says
// what the clients of each old release fetch. An Update.d/patches.txt.minisig
// goes unless the index stays exactly as it was; unless `signingNext` the
// publisher is told to sign again. *index receives the bytes written. False,
// having said why, with the earlier index in place.
bool WritePatchIndex(const PatchPlan& plan, const std::string& manifestDigest,
                     const std::string& folder, bool signingNext, std::string* index);

}  // namespace vl::publish
