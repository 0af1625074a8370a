// The file scan: on a thread of its own, beside the downloads, it reads the
// manifest and queues every listed file that is missing or differs, while
// each current file (and each line that names no usable file) counts as one
// step of the window's overall bar.
#pragma once

namespace vl {

class UpdateRun;

// Runs on the run's scan thread: the steps go to the run's observer, the
// files to its queue, whose scan ends as finished whichever way it ends.
void ScanFiles(UpdateRun& run);

}  // namespace vl
