// Starting a process with an argument vector: every argument, and the
// program's own path, arrive exactly as given.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "temp_dir.h"

namespace {

TEST(StartProcess, ArgumentsAndProgramPathArriveUnchanged) {
    vltest::TempDir dir;
    // A program folder named with the characters that break a command line.
    const std::string folder = dir.Path("say \"hi\"\tand \\ back\\");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string program = folder + "/sh";
    ASSERT_EQ(symlink("/bin/sh", program.c_str()), 0);
    const std::string out = dir.Path("args.txt");

    const std::vector<std::u16string> odd = {
        u"--restart", u"two words", u"say \"hi\"", u"tab\there", u"C:\\dir\\", u"", u"a\\\"b"};
    std::vector<std::u16string> arguments = {u"-c", u"printf '%s|' \"$0\" \"$@\" > \"$OUT_FILE\"",
                                             platform::FromUtf8(program)};
    arguments.insert(arguments.end(), odd.begin(), odd.end());
    setenv("OUT_FILE", out.c_str(), 1);
    platform::ProcessId pid = 0;
    ASSERT_TRUE(platform::StartProcess(platform::FromUtf8(program), arguments, &pid));
    EXPECT_EQ(platform::WaitForProcess(pid), 0);
    unsetenv("OUT_FILE");

    std::string expected = program + "|";
    for (const std::u16string& a : odd) expected += platform::ToUtf8(a) + "|";
    EXPECT_EQ(dir.ReadFile("args.txt"), expected);
}

// An exit code of 137 and a SIGKILL look alike in WaitForProcess's number.
TEST(WaitForProcessEnd, TellsAnExitFromASignalAndAFailedWait) {
    using Kind = platform::ProcessEnd::Kind;
    struct Case {
        std::u16string script;
        Kind kind;
        int code;
    };
    const Case cases[] = {
        {u"exit 0", Kind::Exited, 0},
        {u"exit 137", Kind::Exited, 137},
        {u"kill -9 $$", Kind::Signaled, 9},
        {u"kill -15 $$", Kind::Signaled, 15},
    };
    for (const Case& c : cases) {
        platform::ProcessId pid = 0;
        ASSERT_TRUE(platform::StartProcess(u"/bin/sh", {u"-c", c.script}, &pid));
        const platform::ProcessEnd end = platform::WaitForProcessEnd(pid);
        EXPECT_EQ(end.kind, c.kind) << platform::ToUtf8(c.script);
        EXPECT_EQ(end.code, c.code) << platform::ToUtf8(c.script);
    }
    // Already reaped: nothing is left to wait for.
    platform::ProcessId pid = 0;
    ASSERT_TRUE(platform::StartProcess(u"/bin/sh", {u"-c", u"exit 0"}, &pid));
    EXPECT_EQ(platform::WaitForProcess(pid), 0);
    EXPECT_EQ(platform::WaitForProcessEnd(pid).kind, Kind::WaitFailed);
}

TEST(StartProcess, AMissingProgramIsAFailure) {
    EXPECT_FALSE(platform::StartProcess(u"/nonexistent/Updater.exe", {u"--restart"}));
    EXPECT_FALSE(platform::StartProcess(u"", {}));
}

}  // namespace
