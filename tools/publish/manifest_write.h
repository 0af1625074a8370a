// Putting a new Update.txt in place so that a server never serves half of
// one: the text goes to a temporary file beside it, which is checked and
// then renamed over Update.txt. Until that rename the old file stays whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/release_signature.h"
#include "platform/text.h"
#include "runtime/program_files.h"
#include "tools/publish/report.h"

namespace vl::publish {

// The manifest and its signature, which is never listed in the manifest, by
// the names the updater fetches them by.
inline const std::string kManifestFileName = platform::ToUtf8(kManifestFile);
inline const std::string kSignatureFileName = platform::ToUtf8(kSignatureFile);

// Temporary files are named "Update.txt.publish-" and 16 hexadecimal digits.
bool IsTemporaryName(std::string_view name);

// Examines the written temporary file (named relative to the working
// directory) and returns what is wrong with it.
using WrittenFileCheck = std::function<std::vector<Problem>(std::u16string_view file)>;

// Writes the text to Update.txt in the working directory; an existing file
// keeps its permissions. Returns the check's problems, or why the file could
// not be written; either way Update.txt is then as it was before.
std::vector<Problem> WriteManifest(const std::string& text, const WrittenFileCheck& check);

// The same for another file of the folder's top level (the signature): the
// temporary file carries the same name, so an interrupted run's leftover is
// found the same way.
std::vector<Problem> WriteReplacing(const std::string& target, const std::string& text,
                                    const WrittenFileCheck& check);

}  // namespace vl::publish
