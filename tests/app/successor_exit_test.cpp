// A scheduler that started an unattended run gets the exit code of the whole
// update, also when the new updater carried it on and ended some other way.
#include <gtest/gtest.h>

#include <string>

#include "app/console_run.h"

namespace {

using Kind = platform::ProcessEnd::Kind;

TEST(SuccessorExitCode, TheUnattendedCodesPassAnyOtherEndFails) {
    struct Case {
        platform::ProcessEnd end;
        int code;
        std::string why;  // empty: a normal end
    };
    const Case cases[] = {
        {{Kind::Exited, 0}, 0, ""},
        {{Kind::Exited, 1}, 1, ""},
        {{Kind::Exited, 3}, 3, ""},
        {{Kind::Exited, 4}, 4, ""},
        // --check's "update available" is no answer of an unattended run.
        {{Kind::Exited, 2}, 1, "exit code 2"},
        {{Kind::Exited, 137}, 1, "exit code 137"},
        {{Kind::Exited, static_cast<int>(0xC0000005u)}, 1, "exit code 0xC0000005"},
        {{Kind::Exited, -1}, 1, "exit code 0xFFFFFFFF"},
        {{Kind::Signaled, 9}, 1, "killed by signal 9"},
        {{Kind::Signaled, 15}, 1, "killed by signal 15"},
        {{Kind::WaitFailed, -1}, 1, "waiting for it failed"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(vl::SuccessorExitCode(c.end, &why), c.code) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
