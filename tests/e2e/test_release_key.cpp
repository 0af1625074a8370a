// The release key of the test updater, Updater-signed.exe: the public half of
// the key pair that minisign made in the build folder.
#include "engine/release_signature.h"

namespace vl {

std::string_view ReleasePublicKey() { return VL_TEST_RELEASE_KEY; }

}  // namespace vl
