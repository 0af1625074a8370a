// The proxy dialog on the real display: what it shows from Config\Proxy.ini,
// what OK writes back, and that Cancel and a refused port leave the file
// exactly as it was.
#include "ui/proxy_dlg.h"

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ini_document.h"
#include "platform/text.h"
#include "transfer/password_protection.h"
#include "window_test.h"

namespace vltest {
namespace {

constexpr const char* kIni = "Config/Proxy.ini";

// Answers every message box with OK at once and notes its text.
class MessageBoxWatch : public wxModalDialogHook {
  public:
    // The hook works from here until the object is destroyed, when the base class unregisters it,
    // so a watch must be created before the click that may raise a box.
    MessageBoxWatch() { Register(); }
    // The toolkit asks this before showing a modal dialog. A result other than wxID_NONE is taken
    // as the user's answer and the box never appears, so it cannot block the test; wxID_NONE lets
    // other dialogs, such as the proxy dialog, open as usual.
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            messages.push_back(box->GetMessage().utf8_string());
            return wxID_OK;
        }
        return wxID_NONE;
    }
    // Pure virtual in the base class, so it needs a body even with nothing to do.
    void Exit(wxDialog*) override {}
    std::vector<std::string> messages;
};

// What the user sees. The type is the index in the list, not the number stored in the file, and
// the port is the field's text.
struct Shown {
    int type;
    std::string address, port, user, password;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* out) {
    *out << "{" << s.type << ", \"" << s.address << "\", \"" << s.port << "\", \"" << s.user
         << "\", \"" << s.password << "\"}";
}

// Null if the id is absent or is not a text control. Callers use the result unchecked, so pass ids
// of text fields.
wxTextCtrl* Field(wxDialog& dialog, int id) {
    return dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id));
}

Shown ReadShown(vl::CProxyDlg& d) {
    auto text = [&](int id) { return Field(d, id)->GetValue().utf8_string(); };
    return {d.m_cbType->GetSelection(), text(vl::IDC_PROXY_ADDRESS), text(vl::IDC_PROXY_PORT),
            text(vl::IDC_PROXY_USER), text(vl::IDC_PROXY_PASSWORD)};
}

void Type(wxDialog& dialog, int id, const char* text) { Field(dialog, id)->SetValue(text); }

// Fills all five controls but presses no button; the caller decides between OK and Cancel.
void EnterEverything(vl::CProxyDlg& d, int type, const char* port, const char* password) {
    d.m_cbType->SetSelection(type);
    Type(d, vl::IDC_PROXY_ADDRESS, "proxy.example");
    Type(d, vl::IDC_PROXY_PORT, port);
    Type(d, vl::IDC_PROXY_USER, "anna");
    Type(d, vl::IDC_PROXY_PASSWORD, password);
}

class ProxyDialog : public WindowTest {
  protected:
    // Loads the file again at each call, so it sees what is on disk and not what a dialog holds.
    // The "<missing>" default tells an absent key from one stored empty.
    std::u16string Value(const char16_t* key) {
        platform::IniDocument ini;
        platform::PrepareIniDocument(ini);
        EXPECT_TRUE(platform::LoadIniFile(ini, platform::FromUtf8(prog_.Path(kIni))));
        return ini.GetValue(u"Proxy", key, u"<missing>");
    }
    // Opens the dialog, lets the script work in it, and returns its result.
    int Open(const std::function<void(vl::CProxyDlg&)>& script) {
        // A new dialog for each opening, so nothing typed earlier can carry over except through
        // the file. The script's reference ends with this call.
        vl::CProxyDlg dialog;
        return RunModal(dialog, [&] { script(dialog); });
    }
};

struct Stored {
    const char* name;
    // No value means that the file does not exist, which is different from an empty file.
    std::optional<std::string> file;
    Shown shown;
};

void PrintTo(const Stored& s, std::ostream* out) { *out << s.name; }

// The stored type is not the list index: 6 shows entry 3, 0 shows entry 1, and 7, which has no
// entry, shows entry 0. 0x1F90 is 4096 + 3840 + 144 = 8080. A password without the protection mark
// is shown as it stands, and files load with or without a byte order mark and with either line
// ending.
const Stored kStored[] = {
    {"NoFile", std::nullopt, {0, "", "8080", "", ""}},
    {"AllFive",
     "\xEF\xBB\xBF[Proxy]\r\nType = 6\r\nAddr = 10.1.2.3\r\nPort = 3128\r\nUser = bo\r\nPass = "
     "plain from an old file\r\n",
     {3, "10.1.2.3", "3128", "bo", "plain from an old file"}},
    {"HexPort", "[Proxy]\nType = 0\nPort = 0x1F90\n", {1, "", "8080", "", ""}},
    {"TypeOutsideTheTable",
     "; kept as written\n[Proxy]\nType = 7\nAddr=a\n",
     {0, "a", "8080", "", ""}},
};

class StoredSettings : public ProxyDialog, public ::testing::WithParamInterface<Stored> {};

TEST_P(StoredSettings, AreShownAndCancelLeavesTheFileAsItWas) {
    const Stored& s = GetParam();
    if (s.file) prog_.WriteFile(kIni, *s.file);
    const int result = Open([&](vl::CProxyDlg& d) {
        EXPECT_EQ(ReadShown(d), s.shown);
        EXPECT_TRUE(Field(d, vl::IDC_PROXY_PASSWORD)->HasFlag(wxTE_PASSWORD));
        // Changes every control first, so that a Cancel which wrote anything back would show in
        // the file.
        EnterEverything(d, 2, "1", "changed");
        ASSERT_TRUE(Click(d.FindWindow(wxID_CANCEL)));
    });
    EXPECT_EQ(result, wxID_CANCEL);
    // The Config folder is made at every opening, even when cancelled.
    EXPECT_TRUE(prog_.Exists("Config"));
    // Compares the bytes, so even a rewrite with the same values but other spacing or line endings
    // would fail.
    if (s.file) {
        EXPECT_EQ(prog_.ReadFile(kIni), *s.file);
    } else {
        EXPECT_FALSE(prog_.Exists(kIni));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StoredSettings, ::testing::ValuesIn(kStored),
                         [](const ::testing::TestParamInfo<Stored>& row) {
                             return std::string(row.param.name);
                         });

// Entry 0, "None", is stored as -1. The password is compared after unprotecting, so the check does
// not depend on the form in which an empty one is stored.
TEST_F(ProxyDialog, OkOnTheFirstOpeningWritesTheDefaults) {
    EXPECT_EQ(Open([](vl::CProxyDlg& d) { ASSERT_TRUE(Click(d.FindWindow(wxID_OK))); }), wxID_OK);
    EXPECT_EQ(Value(u"Type"), u"-1");
    EXPECT_EQ(Value(u"Addr"), u"");
    EXPECT_EQ(Value(u"Port"), u"8080");
    EXPECT_EQ(Value(u"User"), u"");
    EXPECT_EQ(vl::UnprotectProxyPassword(Value(u"Pass")), u"");
    // rfind with position 0 looks at the start alone: the new file must begin with the byte order
    // mark and have Type as its first key.
    EXPECT_EQ(prog_.ReadFile(kIni).rfind("\xEF\xBB\xBF[Proxy]\r\nType = -1\r\n", 0), 0u);
}

// OK writes what the dialog shows and not what the file said: type 7 was shown as entry 0 and
// becomes -1, and the hexadecimal port comes back as a decimal number.
TEST_F(ProxyDialog, OkStoresHexPortInDecimalAndAnUnknownTypeAsNone) {
    prog_.WriteFile(kIni, "[Proxy]\r\nType = 7\r\nPort = 0x1F90\r\n");
    EXPECT_EQ(Open([](vl::CProxyDlg& d) { ASSERT_TRUE(Click(d.FindWindow(wxID_OK))); }), wxID_OK);
    EXPECT_EQ(Value(u"Type"), u"-1");
    EXPECT_EQ(Value(u"Port"), u"8080");
}

TEST_F(ProxyDialog, OkStoresAllFiveWithThePasswordProtectedAndKeepsTheRest) {
    prog_.WriteFile(kIni,
                    "[Other]\r\nKeep = me\r\n[Proxy]\r\nNote = mine\r\nPort = 1\r\nType = 0\r\n");
    EXPECT_EQ(Open([](vl::CProxyDlg& d) {
                  // Entry 4 is stored as type 5. The port 70000 is above the TCP limit of 65535
                  // but is a whole number, which is all the field asks for.
                  EnterEverything(d, 4, "70000", "s3cret words");
                  ASSERT_TRUE(Click(d.FindWindow(wxID_OK)));
              }),
              wxID_OK);
    const std::string bytes = prog_.ReadFile(kIni);
    // Searches the whole file, so the plain password may not turn up under another key or section
    // either.
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos) << bytes;
    // Other sections and keys stay, in their order; new keys come last.
    std::vector<std::string> lines;
    // Splits at CR LF and drops empty lines. A last line without CR LF would not be collected, and
    // the count below would then fail.
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        if (end > start) lines.push_back(bytes.substr(start, end - start));
    }
    // Eight lines compared literally plus the password's. It must be fatal, since the code below
    // takes end() - 1 and back().
    ASSERT_EQ(lines.size(), 9u) << bytes;
    // Port and Type keep their places and get new values, while Addr, User and Pass had no line
    // and follow at the end. The byte order mark is added although the file came without one.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1),
              (std::vector<std::string>{"\xEF\xBB\xBF[Other]", "Keep = me", "[Proxy]",
                                        "Note = mine", "Port = 70000", "Type = 5",
                                        "Addr = proxy.example", "User = anna"}));
    // Only the key is compared here; the value is checked by its mark and by unprotecting it.
    EXPECT_EQ(lines.back().rfind("Pass = ", 0), 0u);
    const std::u16string stored = Value(u"Pass");
    EXPECT_EQ(stored.rfind(vl::ProtectedMark(), 0), 0u);
    EXPECT_EQ(vl::UnprotectProxyPassword(stored), u"s3cret words");

    // And the next opening shows it all again.
    Open([](vl::CProxyDlg& d) {
        EXPECT_EQ(ReadShown(d), (Shown{4, "proxy.example", "70000", "anna", "s3cret words"}));
        ASSERT_TRUE(Click(d.FindWindow(wxID_CANCEL)));
    });
}

// One dialog goes through all four texts, which shows that a refusal leaves it usable. The last
// text is made of digits but exceeds the largest int, 2147483647.
TEST_F(ProxyDialog, APortThatIsNoWholeNumberIsRefusedOnceEachTimeAndNothingIsWritten) {
    const std::string file = "[Proxy]\r\nType = 0\r\nPort = 3128\r\n";
    prog_.WriteFile(kIni, file);
    MessageBoxWatch watch;
    const int result = Open([&](vl::CProxyDlg& d) {
        wxTextCtrl* port = Field(d, vl::IDC_PROXY_PORT);
        size_t expected = 0;
        for (const char* text : {"", "  ", "12ab", "99999999999"}) {
            SCOPED_TRACE(std::string("port \"") + text + "\"");
            port->SetValue(text);
            ASSERT_TRUE(Click(d.FindWindow(wxID_OK)));
            // The count grows by exactly one per click, so a second box for the same text fails as
            // surely as a missing one.
            ASSERT_EQ(watch.messages.size(), ++expected);
            EXPECT_EQ(watch.messages.back(), "Enter an integer.");
            EXPECT_TRUE(d.IsModal());
            // The focus goes back to the field at fault, so the user can correct it at once.
            EXPECT_EQ(wxWindow::FindFocus(), port);
            EXPECT_EQ(prog_.ReadFile(kIni), file);
        }
        // After four refusals the dialog is still open, and Cancel is what ends the modal loop.
        ASSERT_TRUE(Click(d.FindWindow(wxID_CANCEL)));
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(prog_.ReadFile(kIni), file);
}

TEST_F(ProxyDialog, EnterInAFieldIsOk) {
    EXPECT_EQ(Open([](vl::CProxyDlg& d) {
                  Type(d, vl::IDC_PROXY_USER, "typed");
                  Field(d, vl::IDC_PROXY_USER)->SetFocus();
                  // The key goes through the event loop, so the script waits up to five seconds
                  // for the dialog to close instead of checking at once.
                  PressKey(&d, WXK_RETURN);
                  EXPECT_TRUE(PumpUntil([&] { return !d.IsModal(); }, 5s));
              }),
              wxID_OK);
    EXPECT_EQ(Value(u"User"), u"typed");
}

TEST_F(ProxyDialog, AFileThatCannotBeWrittenClosesTheDialogSilently) {
    // Writing a file below this path makes Proxy.ini a folder, which no file can be written over.
    // Unlike permission bits, this also holds when the tests run as root.
    prog_.WriteFile("Config/Proxy.ini/blocker", "a folder where the file should be");
    MessageBoxWatch watch;
    // The result is still wxID_OK: callers cannot tell from it that the settings were not stored.
    EXPECT_EQ(Open([](vl::CProxyDlg& d) { ASSERT_TRUE(Click(d.FindWindow(wxID_OK))); }), wxID_OK);
    EXPECT_TRUE(watch.messages.empty());
    EXPECT_EQ(prog_.ReadFile("Config/Proxy.ini/blocker"), "a folder where the file should be");
}

}  // namespace
}  // namespace vltest
