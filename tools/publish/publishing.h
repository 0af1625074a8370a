// Publishing a release folder, the step shared by the commands that publish.
#pragma once

#include <string>
#include <vector>

#include "tools/publish/manifest_text.h"
#include "tools/publish/patch_publish.h"
#include "tools/publish/release_walk.h"

namespace vl::publish {

struct Publication {
    std::string manifest;  // the bytes of Update.txt written
    std::string index;     // those of Update.d/patches.txt, with old releases only
};

// The release listed, checked and digested, its manifest not yet written.
struct PreparedManifest {
    std::vector<ManifestEntry> lines;
    std::vector<ReleaseEntry> entries;  // one per line, in the same order
    std::string text;
};

// Lists, checks and digests the working directory, the release folder
// (`folder` names it in messages), into the text Update.txt would hold. On
// refusal it has said why and that nothing was written.
bool PrepareManifest(const std::string& folder, PreparedManifest* prepared);

// Writes Update.txt in the working directory, the release folder (`folder`
// names it in messages), and with old releases the patches from them and
// their index after it; publication->manifest is set once Update.txt is
// written, also when its index then fails. An Update.txt.minisig goes unless
// the manifest's bytes stay exactly as they were, and unless `signingNext`
// the publisher is told to sign again (the index's signature likewise). On
// failure it has said why; a manifest that could not be written, or whose
// patches could not be made, leaves both files as they were.
bool Publish(const std::string& folder, const std::vector<OldRelease>& olds, bool signingNext,
             Publication* publication);

}  // namespace vl::publish
