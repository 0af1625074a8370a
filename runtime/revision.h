// The updater's revision, the major number of the build's project version:
// what --version prints, what requests name, and what ties the executable to
// the window's library of the same build.
#pragma once

namespace vl {

#if !defined(VL_REVISION)
#error "VL_REVISION comes from the build"
#endif

inline constexpr int kUpdaterRevision = VL_REVISION;

#define VL_STRINGIZE_(x) #x
#define VL_STRINGIZE(x) VL_STRINGIZE_(x)
// The window library's entry point; its name carries the revision, so that
// an executable never runs the window of another build.
#define VL_WINDOW_ENTRY "VlRunMainWindowR" VL_STRINGIZE(VL_REVISION)

}  // namespace vl
