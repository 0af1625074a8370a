/*
 * Reports every window start as failed and leaves the link untouched.
 */
#include "ui/main_window.h"

namespace vl {

bool RunMainWindow(const MainWindowLink&) { return false; }

}  // namespace vl
