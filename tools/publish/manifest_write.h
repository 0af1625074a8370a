// Putting a new Update.txt in place so that a server never serves half of
// one: the text goes to a temporary file beside it, which is checked and
// then renamed over Update.txt. Until that rename the old file stays whole.
#pragma once

#include <cstdio>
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

// The same for a file in a folder below (Update.d/...), whose temporary file
// is "<target>.publish-" and 16 hexadecimal digits beside it: the walk never
// looks there, so a leftover is found by that name.
std::vector<Problem> WriteReplacingBeside(const std::string& target, const std::string& text,
                                          const WrittenFileCheck& check);
std::string TemporaryPrefixBeside(const std::string& target);
bool IsTemporaryBeside(std::string_view name);

// A new file of our own, `prefix` and 16 hexadecimal digits: created
// exclusively, so that nothing already there (a link, another run's file) is
// ever written through. Null, with the reason in *error, when none can be.
std::FILE* CreateTemporary(std::string_view prefix, std::string* name, std::string* error);

// Renames the written temporary file over the target and flushes the
// target's folder; the reason when it cannot (the temporary file is gone
// then either way).
std::string PutInPlace(const std::string& temporary, const std::string& target);

}  // namespace vl::publish
