/*
 * Compares escaped text with exact results: control characters become \x and two hex digits, while
 * U+00A0, U+00E9 and backslashes stay unchanged.
 */
#include <gtest/gtest.h>

#include "runtime/shown_text.h"

namespace {

TEST(ShownText, ControlCharactersAreEscapedAndNothingElse) {
    EXPECT_EQ(vl::EscapeControlCharacters(u"a\x1b[2Jb\r\n\t\x7f\x9b\u00a0\u00e9 \\x"),
              u"a\\x1b[2Jb\\x0d\\x0a\\x09\\x7f\\x9b\u00a0\u00e9 \\x");
    EXPECT_EQ(vl::EscapeControlCharacters(std::u16string(1, u'\0')), u"\\x00");
    EXPECT_EQ(vl::EscapeControlCharacters(u"plain\\path.dll"), u"plain\\path.dll");
}

}  // namespace
