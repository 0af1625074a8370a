// Writing Update.txt, the step shared by the commands that publish.
#pragma once

#include <string>

namespace vl::publish {

// Writes Update.txt in the working directory, the release folder (`folder`
// names it in messages); on success *manifest holds the bytes written. An
// Update.txt.minisig goes unless the manifest's bytes stay exactly as they
// were, and unless `signingNext` the publisher is told to sign again. On
// failure it has said why, and both files are as they were.
bool PublishManifest(const std::string& folder, bool signingNext, std::string* manifest);

}  // namespace vl::publish
