/*
 * Runs the update state through load, change and save on a real Config/Update.ini and compares the
 * saved bytes in full. Those comparisons fix the written form: a UTF-8 mark, CRLF line ends,
 * spaces around the equals sign, and keys kept in their places. The last test needs no file and
 * checks how the dirty value alone is judged.
 */
#include <gtest/gtest.h>

#include <string>

#include "cwd_fixture.h"
#include "engine/update_state.h"
#include "platform/text.h"

namespace {

// The UTF-8 byte order mark. Every expected file here begins with it, although none of the files
// written as input has one.
constexpr char kBom[] = "\xEF\xBB\xBF";

// The state file lives in the working directory's Config folder.
class UpdateStateFile : public InProgramFolder {
  protected:
    std::string State() { return dir_.ReadFile("Config/Update.ini"); }
};

TEST_F(UpdateStateFile, FreshInstallationAfterACompletedUpdate) {
    // The placeholder brings the Config folder into being without an Update.ini, so the load
    // starts from nothing and must still return a usable state.
    dir_.WriteFile("Config/.keep", "");
    auto state = vl::LoadUpdateState();
    EXPECT_TRUE(vl::IsUpdateDirty(*state));
    EXPECT_EQ(vl::GetStateValue(*state, vl::kStateHash), u"");
    vl::SetStateValue(*state, vl::kStateHash, u"0123456789abcdef0123456789abcdef");
    vl::SetStateValue(*state, vl::kStateDirty, u"true");
    // Setting a key again replaces its value where it stands: Dirty is saved once, as false,
    // between Hash and Time.
    vl::SetStateValue(*state, vl::kStateDirty, u"false");
    vl::SetStateValue(*state, vl::kStateTime, u"1797342630");
    vl::SaveUpdateState(*state);
    EXPECT_EQ(State(), std::string(kBom) +
                           "[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\n"
                           "Dirty = false\r\nTime = 1797342630\r\n");
}

TEST_F(UpdateStateFile, NamesKeepTheirCapitalsAndOthersTheirPlaces) {
    dir_.WriteFile("Config/Update.ini",
                   "; written by hand\n[Main]\nVersion=7\n[LAST]\nhash=abc\nExtra = 1\n"
                   "[Other]\nk = v\n");
    // Section and key names are matched without regard to case: kStateHash finds "hash" under
    // "[LAST]", and the save keeps both spellings.
    auto state = vl::LoadUpdateState();
    EXPECT_EQ(vl::GetStateValue(*state, vl::kStateHash), u"abc");
    vl::SetStateValue(*state, vl::kStateHash, u"def");
    // Time is not there yet, so it joins the end of its own section, after Extra, and not the end
    // of the file.
    vl::SetStateValue(*state, vl::kStateTime, u"5");
    vl::SaveUpdateState(*state);
    EXPECT_EQ(State(), std::string(kBom) +
                           "; written by hand\r\n\r\n\r\n"
                           "[Main]\r\nVersion = 7\r\n\r\n\r\n"
                           "[LAST]\r\nhash = def\r\nExtra = 1\r\nTime = 5\r\n\r\n\r\n"
                           "[Other]\r\nk = v\r\n");
}

TEST_F(UpdateStateFile, MarkUpdateDirtyAppendsOrReplacesAndNeedsTheFolder) {
    vl::MarkUpdateDirty();  // no Config folder: nothing is written
    EXPECT_FALSE(dir_.Exists("Config"));

    dir_.WriteFile("Config/Update.ini", "[Last]\r\nHash = abc\r\nTime = 9\r\n");
    vl::MarkUpdateDirty();
    EXPECT_EQ(State(), std::string(kBom) + "[Last]\r\nHash = abc\r\nTime = 9\r\nDirty = true\r\n");
    vl::MarkUpdateDirty();  // replaced in place, never a second key
    EXPECT_EQ(State(), std::string(kBom) + "[Last]\r\nHash = abc\r\nTime = 9\r\nDirty = true\r\n");
}

TEST_F(UpdateStateFile, DamagedFilesLoadWhatTheyCan) {
    // Not UTF-8 and cut off mid-line: nothing crashes, the hash does not match.
    dir_.WriteFile("Config/Update.ini", "[Last]\r\nHash = \xff\xfe\x80\r\nDir");
    auto state = vl::LoadUpdateState();
    EXPECT_NE(vl::GetStateValue(*state, vl::kStateHash), u"abc");
    // The cut-off "Dir" is not the Dirty key, so the key counts as missing and the state as dirty.
    EXPECT_TRUE(vl::IsUpdateDirty(*state));
    // Without the mark the file is read as UTF-8 all the same; a save adds it.
    dir_.WriteFile("Config/Update.ini", "[Last]\nHash = caf\xc3\xa9\nDirty = false\n");
    state = vl::LoadUpdateState();
    EXPECT_EQ(vl::GetStateValue(*state, vl::kStateHash), u"caf\u00e9");
    EXPECT_FALSE(vl::IsUpdateDirty(*state));
    vl::SaveUpdateState(*state);
    EXPECT_EQ(State(), std::string(kBom) + "[Last]\r\nHash = caf\xc3\xa9\r\nDirty = false\r\n");
}

// A value is clean when it begins with 0, n or f, or with "of", in either case. So "nope" is clean
// by its first letter, while "o" and "on" stay dirty for want of the f. A leading space is not
// skipped, which makes " false" dirty.
TEST(IsUpdateDirty, ByFirstCharacters) {
    struct Case {
        const char16_t* value;  // null: no such key
        bool dirty;
    };
    const Case cases[] = {
        {nullptr, true}, {u"", true},      {u"true", true},   {u"false", false}, {u"0", false},
        {u"no", false},  {u"nope", false}, {u"N", false},     {u"F", false},     {u"off", false},
        {u"OFF", false}, {u"oF", false},   {u"on", true},     {u"o", true},      {u"2", true},
        {u"1", true},    {u"yes", true},   {u" false", true},
    };
    for (const Case& c : cases) {
        vl::UpdateState state;
        // A null case leaves the key out, while the empty string stores an empty value. Both must
        // count as dirty.
        if (c.value != nullptr) vl::SetStateValue(state, vl::kStateDirty, c.value);
        EXPECT_EQ(vl::IsUpdateDirty(state), c.dirty)
            << (c.value == nullptr ? "missing" : platform::ToUtf8(c.value));
    }
}

}  // namespace
