#include "ui/window_system.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

namespace vl {

namespace {

class CWindowSystemApp : public wxApp {
  public:
    // The toolkit reads no switches of its own: the command line is ours.
    bool OnInit() override { return true; }

    // A toolkit assertion is a program error to report, never a dialog that
    // waits for somebody to click it.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override {
        std::fprintf(stderr, "%s:%d: %s: assertion \"%s\" failed: %s\n",
                     wxString(file).utf8_str().data(), line, wxString(func).utf8_str().data(),
                     wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
    }
};

// GTK takes its own switches from argv; it gets none.
int g_argc = 1;
char g_arg0[] = "Updater.exe";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

bool StartWindowSystem() {
    wxApp::SetInstance(new CWindowSystemApp);
    g_argc = 1;
    if (!wxEntryStart(g_argc, g_argv)) return false;
    // Toolkit messages go to stderr rather than into message boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return false;
    }
    return true;
}

void StopWindowSystem() {
    if (wxTheApp != nullptr) wxTheApp->OnExit();
    wxEntryCleanup();
}

}  // namespace vl

#if defined(VL_SANITIZED)
// For the leak checker of sanitized builds: the font lookup under the toolkit
// keeps its cache for the life of the process, by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
