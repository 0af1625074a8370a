// The server's validator of the manifest at hand, so that a check asks for
// Update.txt only when the server's differs: a 304 of a few hundred bytes in
// place of the whole manifest. Config\Update.tag holds the validator, the
// digest of the Update.txt it names and the digest of the URL it came from;
// a tag counts only while Update.txt still has that digest and the URL is
// the same, so a local copy changed since, or another server, means the
// whole manifest again.
//
// Runs on the update run's thread. A tag that cannot be written only costs
// the next check the whole manifest.
#pragma once

#include <string>

#include "runtime/program_files.h"

namespace vl {

struct ManifestTag {
    std::string validator;  // a strong ETag or a Last-Modified date, as the server sent it
    std::u16string digest;  // of the Update.txt that the validator names
    std::u16string source;  // the digest of the manifest's URL
};

// The digest of a URL, as ManifestTag::source holds it.
std::u16string TagSourceOf(const std::string& url);

// False when there is no tag, or it is damaged.
[[nodiscard]] bool ReadManifestTag(ManifestTag* tag);
void WriteManifestTag(const ManifestTag& tag);
void RemoveManifestTag();

}  // namespace vl
