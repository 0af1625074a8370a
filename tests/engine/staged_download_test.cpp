/*
 * Downloads scripted answers from a local server into a temporary program folder and checks what
 * each fetch leaves on disk. A body is first written to a .vltmp file beside its target, checked
 * against an expected MD5, and only then put in the target's place, either at once or later with
 * others as a batch. Tests therefore compare three things after a fetch: the outcome with its
 * transfer code, the target's content, and whether the .vltmp file is gone. Links, folders swapped
 * between two files, readers holding the target and a full disk are set up as obstacles along that
 * path.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cwd_fixture.h"
#include "engine/staged_download.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "scripted_server.h"
#include "transfer/curl_options.h"

namespace {

using namespace std::chrono;
using vltest::ScriptedAnswer;
using Kind = ScriptedAnswer::Kind;

// The MD5 of "new content".
constexpr char16_t kNewDigest[] = u"96c15c2bb2921193bf290df8cd85e2ba";

class StagedDownload : public InProgramFolder {
  protected:
    // Started once for the whole suite and stopped after its last test, so the tests here share
    // one started transfer library.
    static void SetUpTestSuite() { vl::StartTransferLibrary(); }
    static void TearDownTestSuite() { vl::StopTransferLibrary(); }
    void SetUp() override {
        InProgramFolder::SetUp();
        // Makes the test's own folder the program's folder, so that paths derived from the module
        // path stay inside it. A server that fails to start is a fatal failure in SetUp, and the
        // test body is then not run.
        platform::OverrideModulePath(platform::FromUtf8(dir_.Path("Updater.exe")));
        ASSERT_TRUE(server_.Start());
    }
    // Fetches one path into the target and keeps the transfer's details in transfer_ and code_,
    // which hold the latest fetch only. Without a digest the body must be "new content"; a test
    // that expects a mismatch passes its own. The path has no leading slash, while the server's
    // answers are registered with one.
    vl::StagedOutcome Fetch(const std::string& path, const std::u16string& target,
                            vl::TransferLimits limits = {},
                            const std::u16string* digest = nullptr) {
        const std::u16string expected = kNewDigest;
        const vl::StagedResult result =
            vl::FetchStaged(server_.BaseUrl() + path, target, digest ? digest : &expected, limits);
        transfer_ = result.transfer;
        code_ = result.transfer.code;
        return result.outcome;
    }
    vltest::ScriptedServer server_;
    // A second folder beside the program's, the place that links lead to; a file turning up here
    // means a write escaped.
    vltest::TempDir outside_{"vl-outside"};
    vl::TransferOutcome transfer_;
    int code_ = 0;
};

// Runs one fetch per way of failing, over the same old file. In all but the last case the transfer
// itself fails; in the last it succeeds with code 0 and only the digest refuses the body.
TEST_F(StagedDownload, AFailedDownloadNeverChangesTheTarget) {
    const std::u16string wrong = u"00000000000000000000000000000000";
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        vl::TransferLimits limits;
        long stallSeconds;
        const std::u16string* digest;
        vl::StagedOutcome result;
        int code;
    };
    // The limits are bytes, then seconds, with 0 for none. "endless" is ended at 1048576 bytes.
    // "drip" and "slow" get the same dripping body and end with the same code, but by different
    // limits: the first by a stall limit of 2 seconds, the second by a total of 1 second while the
    // stall limit stays at 60.
    const Case cases[] = {
        {"missing",
         ScriptedAnswer::Fixed("gone", Kind::Body, 404),
         {},
         60,
         nullptr,
         vl::StagedOutcome::DownloadFailed,
         CURLE_HTTP_RETURNED_ERROR},
        {"cut",
         ScriptedAnswer::Fixed(std::string(200000, 'c'), Kind::CutMidBody),
         {},
         60,
         nullptr,
         vl::StagedOutcome::DownloadFailed,
         CURLE_PARTIAL_FILE},
        {"long",
         ScriptedAnswer::Fixed("new content", Kind::WrongLength),
         {},
         60,
         nullptr,
         vl::StagedOutcome::DownloadFailed,
         CURLE_PARTIAL_FILE},
        {"endless",
         ScriptedAnswer::Fixed("", Kind::Endless),
         {1u << 20, 0},
         60,
         nullptr,
         vl::StagedOutcome::DownloadFailed,
         CURLE_FILESIZE_EXCEEDED},
        {"drip",
         ScriptedAnswer::Fixed(std::string(100, 'd'), Kind::Drip),
         {},
         2,
         nullptr,
         vl::StagedOutcome::DownloadFailed,
         CURLE_OPERATION_TIMEDOUT},
        {"slow",
         ScriptedAnswer::Fixed(std::string(100, 'd'), Kind::Drip),
         {0, 1},
         60,
         nullptr,
         vl::StagedOutcome::DownloadFailed,
         CURLE_OPERATION_TIMEDOUT},
        {"other",
         ScriptedAnswer::Fixed("new content"),
         {},
         60,
         &wrong,
         vl::StagedOutcome::WrongDigest,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.WriteFile("f.bin", "old content");
        server_.Answer(std::string("/") + c.name, c.answer);
        vl::SetStallLimitSeconds(c.stallSeconds);
        const auto start = steady_clock::now();
        EXPECT_EQ(Fetch(c.name, u"f.bin", c.limits, c.digest), c.result);
        // The stall limit is not part of the fetch's arguments and outlasts the call, so it is put
        // back before the next case or test can inherit a short one.
        vl::SetStallLimitSeconds(60);
        EXPECT_EQ(code_, c.code);
        // Well below the usual 60 second stall limit, so a case that was ended by that limit
        // instead of its own shows up here.
        EXPECT_LT(steady_clock::now() - start, seconds(15));
        EXPECT_EQ(dir_.ReadFile("f.bin"), "old content");
        EXPECT_FALSE(dir_.Exists("f.bin.vltmp"));
    }
}

// The leftover is longer than the 11 bytes of the new body: if it were overwritten without being
// cut, or appended to, its old bytes would show in the target.
TEST_F(StagedDownload, ACompleteDownloadReplacesTheTargetAndClearsALeftover) {
    server_.Answer("/Vellacor.exe", ScriptedAnswer::Fixed("new content"));
    server_.Answer("/data.bin", ScriptedAnswer::Fixed("new content"));
    dir_.WriteFile("Vellacor.exe", "old content");
    dir_.WriteFile("data.bin.vltmp", "left by a killed run, and longer than the new content");
    EXPECT_EQ(Fetch("data.bin", u"data.bin"), vl::StagedOutcome::Ok);
    EXPECT_EQ(dir_.ReadFile("data.bin"), "new content");
    EXPECT_FALSE(dir_.Exists("data.bin.vltmp"));
    EXPECT_EQ(Fetch("Vellacor.exe", u"Vellacor.exe"), vl::StagedOutcome::Ok);
    EXPECT_EQ(dir_.ReadFile("Vellacor.exe"), "new content");
    struct stat st {};
    ASSERT_EQ(stat(dir_.Path("Vellacor.exe").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);  // still a program after the rename
}

// A reader of ours (the update that reads Update.txt) keeps the file from
// being replaced, as the share modes of the platform it comes from do.
TEST_F(StagedDownload, AFileHeldByAReaderIsNotReplaced) {
    server_.Answer("/Update.txt", ScriptedAnswer::Fixed("new content"));
    dir_.WriteFile("Update.txt", "old content");
    {
        // The reader lives to the end of this block. The same fetch is refused inside it and
        // succeeds after it, which shows that the open file alone was the obstacle.
        const platform::File reader = platform::File::OpenForReading(u"Update.txt");
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_EQ(Fetch("Update.txt", u"Update.txt"), vl::StagedOutcome::CannotPlace);
        EXPECT_EQ(dir_.ReadFile("Update.txt"), "old content");
        EXPECT_FALSE(dir_.Exists("Update.txt.vltmp"));
    }
    EXPECT_EQ(Fetch("Update.txt", u"Update.txt"), vl::StagedOutcome::Ok);
    EXPECT_EQ(dir_.ReadFile("Update.txt"), "new content");
}

// Verified bodies wait, held and unplaced, until they go in place together:
// in their order, up to the first that cannot, which with those after it
// leaves its target as it was.
TEST_F(StagedDownload, VerifiedBodiesArePlacedTogetherUpToTheFirstThatCannotBe) {
    const std::u16string expected = kNewDigest;
    const char* names[] = {"a.bin", "b.bin", "c.bin"};
    std::vector<vl::StagedBody> bodies;
    // Fetches the names from the given index on. Passing a StagedBody makes the fetch stop at
    // Verified, with the target still old and the .vltmp file waiting. The bodies are moved into
    // the vector in the order of the names, which is the order of placing.
    auto fetchAll = [&](size_t from) {
        for (size_t i = from; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            vl::StagedBody body;
            EXPECT_EQ(vl::FetchStaged(server_.BaseUrl() + names[i], platform::FromUtf8(names[i]),
                                      &expected, {}, {}, &body)
                          .outcome,
                      vl::StagedOutcome::Verified);
            EXPECT_EQ(dir_.ReadFile(names[i]), "old content");
            EXPECT_TRUE(dir_.Exists(std::string(names[i]) + ".vltmp"));
            bodies.push_back(std::move(body));
        }
    };
    for (const char* name : names) {
        server_.Answer(std::string("/") + name, ScriptedAnswer::Fixed("new content"));
        dir_.WriteFile(name, "old content");
    }
    fetchAll(0);
    // A count that three bodies cannot give, so a call that left it unwritten would fail the check
    // below.
    size_t placed = 9;
    {
        const platform::File reader = platform::File::OpenForReading(u"b.bin");
        ASSERT_TRUE(reader.IsOpen());
        // With b.bin held, a.bin is placed, b.bin fails and c.bin is not placed, though nothing
        // holds it: the count is 1. The vector is emptied on failure too, and the unplaced bodies
        // lose their .vltmp files.
        EXPECT_EQ(vl::PlaceVerified(&bodies, &placed).outcome, vl::StagedOutcome::CannotPlace);
    }
    EXPECT_EQ(placed, 1u);
    EXPECT_TRUE(bodies.empty());
    EXPECT_EQ(dir_.ReadFile("a.bin"), "new content");
    for (const char* name : names) {
        EXPECT_FALSE(dir_.Exists(std::string(name) + ".vltmp")) << name;
        // Compares pointers, not text, which works because both come from the same array.
        if (name != names[0]) {
            EXPECT_EQ(dir_.ReadFile(name), "old content") << name;
        }
    }
    // Starts at b.bin, since a.bin already has the new content and fetchAll expects the old. Two
    // bodies are then placed.
    fetchAll(1);
    EXPECT_EQ(vl::PlaceVerified(&bodies, &placed).outcome, vl::StagedOutcome::Ok);
    EXPECT_EQ(placed, 2u);
    for (const char* name : names) EXPECT_EQ(dir_.ReadFile(name), "new content") << name;
}

// Covers a link as the target itself and a link as a folder above it, both leading to the outside
// folder.
TEST_F(StagedDownload, NothingIsWrittenThroughALink) {
    server_.Answer("/f.bin", ScriptedAnswer::Fixed("new content"));
    server_.Answer("/sub/f.bin", ScriptedAnswer::Fixed("new content"));
    outside_.WriteFile("f.bin", "outside");
    ASSERT_EQ(symlink(outside_.Path("f.bin").c_str(), dir_.Path("f.bin").c_str()), 0);
    ASSERT_EQ(symlink(outside_.path().c_str(), dir_.Path("sub").c_str()), 0);
    EXPECT_TRUE(platform::IsLinkOnPath(u"f.bin"));
    EXPECT_TRUE(platform::IsLinkOnPath(u"sub\\f.bin"));
    EXPECT_FALSE(platform::CreateFolderChainInside(u"sub\\deeper"));
    // The two links are refused at different stages. For a linked target the body is downloaded
    // and the placing fails; below a linked folder the staged file cannot even be created, so the
    // fetch ends as a failed download.
    EXPECT_EQ(Fetch("f.bin", u"f.bin"), vl::StagedOutcome::CannotPlace);
    EXPECT_EQ(Fetch("sub/f.bin", u"sub\\f.bin"), vl::StagedOutcome::DownloadFailed);
    EXPECT_EQ(code_, vl::kCannotCreateTarget);
    EXPECT_EQ(outside_.ReadFile("f.bin"), "outside");
    EXPECT_FALSE(outside_.Exists("f.bin.vltmp"));
    EXPECT_FALSE(outside_.Exists("deeper"));
    struct stat st {};
    // lstat looks at the link and not at what it points to, so this proves the link was neither
    // followed nor replaced by a file.
    ASSERT_EQ(lstat(dir_.Path("f.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Counts files at any depth. The iterator does not descend into linked folders, so files behind a
// link are not counted as the folder's own.
size_t RegularFiles(const std::string& folder) {
    const std::filesystem::recursive_directory_iterator all(folder);
    return static_cast<size_t>(std::count_if(
        begin(all), end(all), [](const auto& entry) { return entry.is_regular_file(); }));
}

// One run keeps its folders open. A folder that is something else by the
// next file is looked at again by the link checks, and nothing goes into the
// folder kept for it, nor through what now stands in its place.
TEST_F(StagedDownload, AKeptFolderThatChangesBetweenTwoFilesIsLookedAtAgain) {
    namespace fs = std::filesystem;
    server_.Answer("/new.bin", ScriptedAnswer::Fixed("new content"));
    struct Case {
        const char* folder;   // kept by the first file, then changed
        const char* changed;  // the path that becomes something else
        const char* becomes;  // "link", "file" or "folder"
    };
    const Case cases[] = {
        {"sub", "sub", "link"}, {"a/b", "a", "link"},     {"a/b", "a/b", "link"},
        {"sub", "sub", "file"}, {"sub", "sub", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + ": " + c.changed + " becomes a " + c.becomes);
        const std::u16string folder = platform::FromUtf8(c.folder);
        std::u16string backslashed = folder;
        // The platform calls get the path with backslashes, the file system helpers the one with
        // slashes.
        for (char16_t& ch : backslashed) ch = ch == u'/' ? u'\\' : ch;
        // Made anew for each case and alive through both fetches: the first fills it, the second
        // meets the changed folder.
        const platform::KeptFolders kept;
        ASSERT_TRUE(platform::CreateFolderChainInside(backslashed));
        ASSERT_FALSE(platform::IsLinkOnPath(backslashed + u"\\first.bin"));
        ASSERT_EQ(Fetch("new.bin", backslashed + u"\\first.bin"), vl::StagedOutcome::Ok);

        // An open folder follows its rename, so a write through the kept one would land in
        // "aside", where the file count would become 2.
        fs::rename(dir_.Path(c.changed), dir_.Path("aside"));
        const std::string becomes = c.becomes;
        if (becomes == "link") {
            // Laid out as the folder was: a walk through the link would succeed.
            fs::create_directories(outside_.path() +
                                   std::string(c.folder).substr(std::string(c.changed).size()));
            fs::create_directory_symlink(outside_.path(), dir_.Path(c.changed));
        } else if (becomes == "file") {
            dir_.WriteFile(c.changed, "a file");
        } else {
            fs::create_directories(dir_.Path(c.folder));
        }
        const std::u16string second = backslashed + u"\\second.bin";
        // A new real folder is acceptable, and the second file must land in it and not in the one
        // moved aside. A link or a file in its place must stop the fetch before anything is
        // created.
        if (becomes == "folder") {
            EXPECT_FALSE(platform::IsLinkOnPath(second));
            EXPECT_TRUE(platform::CreateFolderChainInside(backslashed));
            EXPECT_EQ(Fetch("new.bin", second), vl::StagedOutcome::Ok);
            EXPECT_EQ(dir_.ReadFile(std::string(c.folder) + "/second.bin"), "new content");
        } else {
            EXPECT_TRUE(platform::IsLinkOnPath(second));
            EXPECT_FALSE(platform::CreateFolderChainInside(backslashed));
            EXPECT_EQ(Fetch("new.bin", second), vl::StagedOutcome::DownloadFailed);
            EXPECT_EQ(code_, vl::kCannotCreateTarget);
        }
        // The folder moved aside holds only what came before the change.
        EXPECT_EQ(RegularFiles(dir_.Path("aside")), 1u);
        EXPECT_EQ(RegularFiles(outside_.path()), 0u);
        // remove_all deletes a link without touching what it leads to, so the outside folder is
        // emptied separately and made again for the next case.
        for (const char* top : {"sub", "a", "aside"}) fs::remove_all(dir_.Path(top));
        fs::remove_all(outside_.path());
        fs::create_directories(outside_.path());
    }
}

TEST_F(StagedDownload, AFullDiskLeavesTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_TRUE(platform::CreateFolderChainInside(u"small\\x"));
    // The small file system covers the target's folder, where the .vltmp file is written too. It
    // holds 65536 bytes and the body has 1048576, so the disk fills during the transfer.
    if (mount("tmpfs", dir_.Path("small").c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    dir_.WriteFile("small/f.bin", "old content");
    server_.Answer("/big.bin", ScriptedAnswer::Fixed(std::string(1 << 20, 'b')));
    EXPECT_EQ(Fetch("big.bin", u"small\\f.bin"), vl::StagedOutcome::DownloadFailed);
    EXPECT_EQ(code_, CURLE_WRITE_ERROR);
    EXPECT_NE(transfer_.words.find("No space left on the disk"), std::string::npos)
        << transfer_.words;
    EXPECT_EQ(dir_.ReadFile("small/f.bin"), "old content");
    EXPECT_FALSE(dir_.Exists("small/f.bin.vltmp"));
    // Unmounted here so that the test's folder can be removed afterwards; the checks since the
    // mount are non-fatal, so a failing one does not skip this.
    EXPECT_EQ(umount(dir_.Path("small").c_str()), 0);
}

}  // namespace
