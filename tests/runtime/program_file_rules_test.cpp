#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "runtime/program_file_rules.h"

namespace {

TEST(ProgramFileRules, OwnFilesInAnyCaseAsFileOrFolderOnTheWay) {
    struct Case {
        const char16_t* path;
        bool own;
    };
    const Case cases[] = {
        {u"Update.txt", true},
        {u"update.TXT", true},
        {u"update.TXT\\x", true},
        {u"Updater.exe.new", true},
        {u"Updater.exe.new\\.placeholder", true},
        {u"UPDATER.EXE.OLD", true},
        {u"updater.COM.old", true},
        {u"Config\\Update.ini", true},
        {u"CONFIG\\update.ini\\.placeholder", true},
        {u"config/proxy.ini", true},
        {u"Config\\Server.ini", true},
        {u"Config\\.\\Server.ini", true},  // "." is no folder of its own
        {u"Config\\\\Server.ini", true},   // nor is an empty name
        {u"Config.\\Server.ini ", true},   // Windows drops trailing dots and blanks
        {u".\\Update.txt", true},
        {u"Updater.log", true},
        {u"Tool.LOG", true},        // the log of the running executable
        {u"Config", true},          // a file there would block the folder
        {u"Updater.exe\\x", true},  // a folder there would block the updater
        {u"f.bin.vltmp", true},
        {u"sub\\f.bin.VLTMP-a1B2c3", true},
        {u"x.vltmp\\f.bin", true},
        {u"Update.d", true},  // the server's folder of patches and control files
        {u"update.D.\\patches.txt", true},
        {u"Update.d\\patches\\a-b.zst", true},
        {u"Updater.exe", false},  // the updater's own line lists it
        {u"Updater.com", false},  // a release brings it
        {u"Vellacor.exe", false},
        {u"Config\\Vellacor.ini", false},
        {u"Config\\.placeholder", false},
        {u"sub\\Update.txt", false},
        {u"sub\\Config\\Update.ini", false},
        {u"Update.txt.bak", false},
        {u"Updater.exe.newer", false},
        {u"Other.log", false},
        {u"f.vltm", false},
        {u"sub\\Update.d\\patches.txt", false},
        {u"Update.dat", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vl::NamesProgramFile(c.path, u"Tool"), c.own) << platform::ToUtf8(c.path);
    }
}

TEST(ProgramFileRules, TheNamesComeFromOnePlace) {
    const auto names = vl::ProgramFileNames(u"Updater");
    EXPECT_EQ(names, (std::vector<std::u16string>{
                         u"Update.txt", u"Updater.exe.new", u"Updater.exe.old", u"Updater.com.old",
                         u"Config\\Update.ini", u"Config\\Proxy.ini", u"Config\\Server.ini",
                         u"Config\\Update.tag", u"Config\\Rollout.txt", u"Updater.log"}));
    EXPECT_EQ(vl::ProgramFileNames(u"Tool").back(), u"Tool.log");
}

TEST(ProgramFileRules, FoldingNamesOneWindowsFileOneWay) {
    EXPECT_EQ(vl::FoldRelativePath(u"Sub\\.\\\\Dir.\\F.Bin "), u"sub\\dir\\f.bin");
    EXPECT_EQ(vl::FoldRelativePath(u"a/b"), vl::FoldRelativePath(u"A\\B"));
    EXPECT_NE(vl::FoldRelativePath(u"a\\b"), vl::FoldRelativePath(u"ab"));
}

}  // namespace
