// The release key of this build (CMake's VL_RELEASE_PUBLIC_KEY). Kept alone
// in its file: a test build links a copy of the updater with its own key.
#include "engine/release_signature.h"

namespace vl {

std::string_view ReleasePublicKey() { return VL_RELEASE_PUBLIC_KEY; }

}  // namespace vl
