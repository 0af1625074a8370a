#include <gtest/gtest.h>

#include "app/switches.h"
#include "platform/text.h"

namespace {

TEST(Switches, SubstringTestsWithCase) {
    struct Case {
        std::u16string tail;
        std::u16string whole;
        bool check, autoMode, unattended, restart;
    };
    const Case cases[] = {
        {u"", u"/p/Updater.exe", false, false, false, false},
        {u"--check", u"/p/Updater.exe --check", true, false, false, false},
        {u"--checkup --automatic", u"/p/Updater.exe --checkup --automatic", true, true, false,
         false},
        {u"--CHECK --Auto", u"/p/Updater.exe --CHECK --Auto", false, false, false, false},
        {u"x--auto", u"/p/Updater.exe x--auto", false, true, false, false},
        {u"--unattended", u"/p/Updater.exe --unattended", false, false, true, false},
        {u"--unattended --check", u"/p/Updater.exe --unattended --check", true, false, false,
         false},
        {u"--restart", u"/p/Updater.exe --restart", false, false, false, true},
        {u"--Restart", u"/p/Updater.exe --Restart", false, false, false, false},
        // The program's own path counts for --restart, not for the others.
        {u"", u"\"/p/--restart/Updater.exe\"", false, false, false, true},
        {u"", u"/p/--check/--auto/Updater.exe", false, false, false, false},
    };
    for (const Case& c : cases) {
        const vl::Switches s = vl::ReadSwitches(c.tail, c.whole);
        const std::string label = platform::ToUtf8(c.whole);
        EXPECT_EQ(s.check, c.check) << label;
        EXPECT_EQ(s.autoMode, c.autoMode) << label;
        EXPECT_EQ(s.unattended, c.unattended) << label;
        EXPECT_EQ(s.restart, c.restart) << label;
    }
}

}  // namespace
