// UTF-8 names, as program arguments come on POSIX, turned into the UTF-16
// paths the library takes: every malformed form is refused, never mended.
#include <gtest/gtest.h>

#include "utf8_to_utf16.h"

namespace {

TEST(Utf8ToUtf16, WellFormedNamesIncludingSurrogatePairs) {
    const struct { const char* utf8; std::u16string utf16; } cases[] = {
        {"", u""},
        {"a/b.bmp", u"a/b.bmp"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x96\xBC", u"\U0001F5BC"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        std::u16string out;
        EXPECT_TRUE(holvane::tools::Utf8ToUtf16(c.utf8, out)) << c.utf8;
        EXPECT_EQ(out, c.utf16) << c.utf8;
    }
}

TEST(Utf8ToUtf16, MalformedNamesAreRefused) {
    const char* const cases[] = {
        "\xC0\xAF",             // "/" in two bytes
        "\xE0\x80\xAF",         // "/" in three
        "\xF0\x80\x80\xAF",     // "/" in four
        "\xC1\xBF",             // overlong U+007F
        "\xE0\x9F\xBF",         // overlong U+07FF
        "\xF0\x8F\xBF\xBF",     // overlong U+FFFF
        "\xED\xA0\x80",         // a high surrogate
        "\xED\xBF\xBF",         // a low surrogate
        "\xF4\x90\x80\x80",     // past U+10FFFF
        "\xF8\x88\x80\x80\x80",  // five bytes
        "\xE2\x82",             // cut short
        "a\x80",                // a stray continuation byte
        "\xC3\x28",             // a lead byte without its continuation
    };
    for (const char* c : cases) {
        std::u16string out;
        EXPECT_FALSE(holvane::tools::Utf8ToUtf16(c, out)) << "accepted " << testing::PrintToString(std::string(c));
    }
}

}  // namespace
