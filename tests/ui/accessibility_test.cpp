// The windows as a screen reader meets them over AT-SPI: a probe in another
// process (tests/ui/atspi_probe.py) walks this program's accessible tree on
// a session bus of the program's own, while the window's thread keeps
// answering. It finds both text progress bars by their role, with their
// values during a download, and every field of the proxy dialog through
// the label that labels it.
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <sstream>
#include <string>
#include <vector>

#include "gui_environment.h"
#include "process_runner.h"
#include "ui/proxy_dlg.h"
#include "window_test.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vltest {
namespace {

[[maybe_unused]] const bool kWithBus = UseAccessibilityBus();

using Fields = std::vector<std::string>;

// The probe's lines, split into fields; the window's events are handled
// meanwhile, since every question of the probe is answered on this thread.
std::vector<Fields> Probe() {
    RunOptions options;
    options.argv = {"/usr/bin/python3", VL_SOURCE_DIR "/tests/ui/atspi_probe.py",
                    std::to_string(getpid())};
    SpawnedProcess probe = Spawn(options);
    EXPECT_TRUE(probe.startError().empty()) << probe.startError();
    EXPECT_TRUE(PumpUntil([&] { return !probe.Running(); }, 60s)) << "the probe did not end";
    const std::optional<int> code = probe.Wait(5s);
    EXPECT_EQ(code, 0) << probe.Stderr();
    std::vector<Fields> lines;
    std::istringstream out(probe.Stdout());
    for (std::string text; std::getline(out, text);) {
        Fields fields;
        std::istringstream line(text);
        for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

std::vector<Fields> OfKind(const std::vector<Fields>& lines, const std::string& kind) {
    std::vector<Fields> found;
    for (const Fields& f : lines) {
        if (!f.empty() && f[0] == kind) found.push_back(f);
    }
    return found;
}

using Accessibility = WindowTest;

TEST_F(Accessibility, BothBarsAnswerAsProgressBarsWithTheirValuesDuringADownload) {
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker finds 32 bytes from GLib here, with no frame beyond
    // GLib to tell whose; what the desktop's bridge was asked for it may keep
    // until the process ends. Memory errors are still caught.
    __lsan_disable();
#endif
    const std::string slow(256 * 1024, 's');
    NginxOptions options;
    options.limitRate = 32 * 1024;
    StartServer(options);
    if (IsSkipped()) return;
    Publish({{"Data\\first.bin", "one"}, {"Data\\slow.bin", slow}});

    vl::CUpdaterDlg dialog(Link());
    std::vector<Fields> bars;
    RunModal(dialog, [&] {
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_UPDATE)));
        ASSERT_TRUE(PumpUntil([&] {
            return Label(dialog, vl::IDC_PROGRESS_FILE).rfind("Data\\slow.bin (", 0) == 0 &&
                   dialog.m_progressFile->GetPos() > 0;
        })) << "no bytes of the slow file were shown";
        bars = OfKind(Probe(), "bar");
        ASSERT_EQ(bars.size(), 2u);
        // The total counts the manifest's lines; it stands still during one file.
        EXPECT_EQ(bars[0],
                  (Fields{"bar", "Total progress", std::to_string(dialog.m_progressTotal->GetPos()),
                          "0", std::to_string(dialog.m_progressTotal->GetHigh()),
                          Label(dialog, vl::IDC_PROGRESS_TOTAL)}));
        EXPECT_EQ(dialog.m_progressTotal->GetHigh(), 2);
        // The file's bar moves on while the probe reads it.
        const Fields& file = bars[1];
        ASSERT_EQ(file.size(), 6u);
        EXPECT_EQ(file[1], "File progress");
        const int value = std::stoi(file[2]);
        EXPECT_GT(value, 0);
        EXPECT_LE(value, dialog.m_progressFile->GetPos());
        EXPECT_EQ(file[3], "0");
        EXPECT_EQ(file[4], "262144");
        EXPECT_EQ(file[5], "Data\\slow.bin (" + file[2] + "/262144)");
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_ABORT)));
        EXPECT_TRUE(
            PumpUntil([&] { return !dialog.m_progressFile->GetLabel().StartsWith("Data"); }));
        dialog.EndModal(wxID_CANCEL);
    });
}

struct LabelledField {
    const char* label;
    const char* role;
    const char* name;
    const char* text;  // what the field holds; the password's is masked
};

TEST_F(Accessibility, EveryProxyFieldIsLabelledByItsLabel) {
    const LabelledField kFields[] = {
        {"Proxy type:", "combo box", "Proxy type", nullptr},
        {"Address:", "text", "Address", "proxy.example"},
        {"Port:", "text", "Port", "3128"},
        {"Username:", "text", "Username", "anna"},
        {"Password:", "password text", "Password", nullptr},
    };
    vl::CProxyDlg dialog;
    std::vector<Fields> fields;
    RunModal(dialog, [&] {
        dialog.m_cbType->SetSelection(1);
        auto set = [&](int id, const char* text) {
            static_cast<wxTextCtrl*>(dialog.FindWindow(id))->ChangeValue(text);
        };
        set(vl::IDC_PROXY_ADDRESS, "proxy.example");
        set(vl::IDC_PROXY_PORT, "3128");
        set(vl::IDC_PROXY_USER, "anna");
        set(vl::IDC_PROXY_PASSWORD, "secret");
        fields = OfKind(Probe(), "field");
        dialog.EndModal(wxID_CANCEL);
    });
    for (const LabelledField& expected : kFields) {
        SCOPED_TRACE(expected.label);
        int found = 0;
        for (const Fields& f : fields) {
            if (f.size() != 6 || f[1] != expected.label) continue;
            ++found;
            EXPECT_EQ(f[2], expected.role);
            EXPECT_EQ(f[3], expected.name);
            if (expected.text != nullptr) {
                EXPECT_EQ(f[4], expected.text);
            }
            EXPECT_EQ(f[5], "yes") << "the field does not name its label";
        }
        EXPECT_EQ(found, 1) << "the label labels no field, or more than one";
    }
}

}  // namespace
}  // namespace vltest
