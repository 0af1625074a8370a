// The proxy dialog and the user's key for the password: a key folder that
// does not exist yet is made, and where no key can be had safely the dialog
// says so and stays open instead of storing the password empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ini_document.h"
#include "platform/text.h"
#include "transfer/password_protection.h"
#include "ui/proxy_dlg.h"
#include "window_test.h"

namespace vltest {
namespace {

constexpr const char* kIni = "Config/Proxy.ini";

// Answers every message box with OK at once and notes its text.
class MessageBoxWatch : public wxModalDialogHook {
  public:
    MessageBoxWatch() { Register(); }
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            messages.push_back(box->GetMessage().utf8_string());
            return wxID_OK;
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
    std::vector<std::string> messages;
};

void Type(wxDialog& dialog, int id, const char* text) {
    dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id))->SetValue(text);
}

class ProxyDialogKey : public WindowTest {
  protected:
    std::u16string StoredPass() {
        platform::IniDocument ini;
        platform::PrepareIniDocument(ini);
        EXPECT_TRUE(platform::LoadIniFile(ini, platform::FromUtf8(prog_.Path(kIni))));
        return ini.GetValue(u"Proxy", u"Pass", u"<missing>");
    }
    // Types a proxy with the password and presses OK; the dialog's result.
    int EnterAndOk(const char* password, MessageBoxWatch& watch, bool expectOpen) {
        vl::CProxyDlg dialog;
        return RunModal(dialog, [&] {
            dialog.m_cbType->SetSelection(1);
            Type(dialog, vl::IDC_PROXY_ADDRESS, "127.0.0.1");
            Type(dialog, vl::IDC_PROXY_PASSWORD, password);
            ASSERT_TRUE(Click(dialog.FindWindow(wxID_OK)));
            if (!expectOpen) return;
            EXPECT_TRUE(dialog.IsModal());
            EXPECT_EQ(watch.messages.size(), 1u);
            EXPECT_EQ(wxWindow::FindFocus(), dialog.FindWindow(vl::IDC_PROXY_PASSWORD));
            ASSERT_TRUE(Click(dialog.FindWindow(wxID_CANCEL)));
        });
    }
};

TEST_F(ProxyDialogKey, AMissingSettingsFolderIsMadeAndThePasswordKept) {
    const std::string fresh = root_.Path("not/there/yet");
    setenv("XDG_CONFIG_HOME", fresh.c_str(), 1);
    MessageBoxWatch watch;
    EXPECT_EQ(EnterAndOk("s3cret", watch, false), wxID_OK);
    EXPECT_TRUE(watch.messages.empty());
    const std::u16string stored = StoredPass();
    EXPECT_EQ(stored.rfind(vl::ProtectedMark(), 0), 0u);
    EXPECT_EQ(vl::UnprotectProxyPassword(stored), u"s3cret");
    struct stat st {};
    ASSERT_EQ(stat((fresh + "/vellacor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProxyDialogKey, AnUnsafeKeyFolderKeepsTheDialogOpenAndTheFileAsItWas) {
    const std::string folder = configHome_ + "/vellacor";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string file = "[Proxy]\r\nType = 0\r\nPass = old plain\r\n";
    prog_.WriteFile(kIni, file);
    struct Case {
        const char* name;
        bool applies;
        void (*make)(const std::string&);
    };
    const Case cases[] = {
        {"open to others", true,
         [](const std::string& f) { ASSERT_EQ(chmod(f.c_str(), 0777), 0); }},
        {"another user's", geteuid() == 0,
         [](const std::string& f) { ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applies) {
            std::fprintf(stderr, "skipped \"%s\": needs root\n", c.name);
            continue;
        }
        ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        c.make(folder);
        MessageBoxWatch watch;
        EXPECT_EQ(EnterAndOk("s3cret", watch, true), wxID_CANCEL);
        ASSERT_EQ(watch.messages.size(), 1u);
        EXPECT_NE(watch.messages[0].find("cannot be protected"), std::string::npos);
        EXPECT_EQ(prog_.ReadFile(kIni), file);
    }
    // Without a password there is nothing to protect: the rest is saved.
    MessageBoxWatch watch;
    EXPECT_EQ(EnterAndOk("", watch, false), wxID_OK);
    EXPECT_TRUE(watch.messages.empty());
    EXPECT_EQ(StoredPass(), u"");
}

}  // namespace
}  // namespace vltest
