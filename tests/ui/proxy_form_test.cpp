// The proxy dialog's rules without a dialog: the port field's check, and
// the document as opening shows it and OK leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/path.h"
#include "platform/text.h"
#include "temp_dir.h"
#include "ui/proxy_form.h"

namespace vltest {
namespace {

TEST(ProxyRules, PortText) {
    struct Case {
        std::u16string text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {u"8080", true, 8080},
        {u" 3128\t", true, 3128},
        {u"+1", true, 1},
        {u"-5", true, -5},
        {u"99999", true, 99999},
        {u"2147483647", true, 2147483647},
        {u"-2147483648", true, -2147483647 - 1},
        {u"2147483648", false, 0},
        {u"", false, 0},
        {u"  ", false, 0},
        {u"80a", false, 0},
        {u"0x50", false, 0},
        {u"8 0", false, 0},
        {u"-", false, 0},
    };
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_EQ(vl::ParsePortText(c.text, &value), c.ok) << platform::ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(value, c.value) << platform::ToUtf8(c.text);
        }
    }
    EXPECT_EQ(vl::PortText(8080), u"8080");
}

// The dialog's document as OK leaves it: every key written, the password
// protected, other content kept; and read back as the next opening shows it.
TEST(ProxyRules, LoadsDefaultsAndSavesAllFiveKeys) {
    TempDir prog("vl-proxy-form");
#ifndef _WIN32
    // The password's key lives in the user's settings folder.
    TempDir config("vl-proxy-config");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
#endif
    platform::OverrideModulePath(platform::FromUtf8(prog.Path("Updater.exe")));

    vl::ProxyForm first;
    vl::ProxyFields fields = first.Load();
    EXPECT_TRUE(prog.Exists("Config"));  // made at opening, whatever follows
    EXPECT_EQ(fields.typeIndex, 0);
    EXPECT_EQ(fields.address, u"");
    EXPECT_EQ(fields.port, 8080);
    EXPECT_EQ(fields.user, u"");
    EXPECT_EQ(fields.password, u"");

    prog.WriteFile(
        "Config/Proxy.ini",
        "\xEF\xBB\xBF[Other]\r\nKeep = 1\r\n\r\n[Proxy]\r\nType = 7\r\nPort = 0x1F90\r\n");
    vl::ProxyForm second;
    fields = second.Load();
    EXPECT_EQ(fields.typeIndex, 0);  // a number outside the table shows "None"
    EXPECT_EQ(fields.port, 8080);
    fields.typeIndex = 4;
    fields.address = u"127.0.0.1";
    fields.port = 99999;  // not a TCP port, stored as typed
    fields.user = u"ann";
    fields.password = u"s3cret \u00e9";
    ASSERT_EQ(second.Save(fields), vl::ProxySaveResult::Saved);

    const std::string saved = prog.ReadFile("Config/Proxy.ini");
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF[Other]\r\nKeep = 1\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("Type = 5\r\n"), std::string::npos) << saved;  // SOCKS5
    EXPECT_NE(saved.find("Addr = 127.0.0.1\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Port = 99999\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("User = ann\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("s3cret"), std::string::npos) << saved;

    vl::ProxyForm third;
    fields = third.Load();
    EXPECT_EQ(fields.typeIndex, 4);
    EXPECT_EQ(fields.address, u"127.0.0.1");
    EXPECT_EQ(fields.port, 99999);
    EXPECT_EQ(fields.user, u"ann");
    EXPECT_EQ(fields.password, u"s3cret \u00e9");
}

}  // namespace
}  // namespace vltest
