// The file scan: on a thread of its own, beside the downloads, it reads the
// manifest and queues every listed file that is missing or differs, while
// each current file (and each line that names no usable file) counts as one
// step of the window's overall bar.
#pragma once

#include "platform/messages.h"

namespace vl {

// Thread procedure; the argument is the window handle (platform::HWND) that
// receives the steps. Ends with ScanFinished set, whichever way it ends.
unsigned ScanFiles(void* window);

}  // namespace vl
