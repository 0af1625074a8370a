#include <gtest/gtest.h>

#include <cstdint>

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

// The one switch with a value: the text after "=" up to a blank or quote,
// digits only; anything else is given but refused (-1).
TEST(Switches, JitterTakesAWholeNumberOfSeconds) {
    struct Case {
        std::u16string tail;
        bool given;
        std::int64_t seconds;
        std::u16string text;
    };
    const Case cases[] = {
        {u"--unattended", false, -1, u""},
        {u"--unattended --jitter=3600", true, 3600, u"--jitter=3600"},
        {u"--jitter=0 --check", true, 0, u"--jitter=0"},
        {u"\"--jitter=60\" --check", true, 60, u"--jitter=60"},
        {u"--check --jitter=99999999999999999999", true, INT64_MAX,
         u"--jitter=99999999999999999999"},
        {u"--check --jitter", true, -1, u"--jitter"},
        {u"--check --jitter=", true, -1, u"--jitter="},
        {u"--check --jitter=-5", true, -1, u"--jitter=-5"},
        {u"--check --jitter=1.5", true, -1, u"--jitter=1.5"},
        {u"--check --jitter=60s", true, -1, u"--jitter=60s"},
        {u"--check --jitter 60", true, -1, u"--jitter"},
        {u"--check --JITTER=60", false, -1, u""},
    };
    for (const Case& c : cases) {
        const vl::Switches s = vl::ReadSwitches(c.tail, u"/p/Updater.exe " + c.tail);
        const std::string label = platform::ToUtf8(c.tail);
        EXPECT_EQ(s.jitterGiven, c.given) << label;
        EXPECT_EQ(s.jitterSeconds, c.seconds) << label;
        EXPECT_EQ(platform::ToUtf8(s.jitterText), platform::ToUtf8(c.text)) << label;
    }
}

}  // namespace
