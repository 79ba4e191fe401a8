// UTF-8 as holvane/utf8.h reads it for every part of the project: names,
// as program arguments come on POSIX, turned into the UTF-16 paths the
// library takes, and ramps. Every malformed form is refused, never mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "holvane/bmp2txt.h"
#include "holvane/utf8.h"

namespace {

using Utf16 = std::basic_string<holvane_char16>;

// The units holvane_detail_utf8_to_utf16 counts, then writes.
bool Utf8ToUtf16(const char* utf8, Utf16& out) {
    const std::size_t units = holvane_detail_utf8_to_utf16(utf8, nullptr);
    if (units == static_cast<std::size_t>(-1)) {
        return false;
    }
    out.assign(units, 0);
    return holvane_detail_utf8_to_utf16(utf8, out.data()) == units;
}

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
        Utf16 out;
        EXPECT_TRUE(Utf8ToUtf16(c.utf8, out)) << c.utf8;
        EXPECT_EQ(out, Utf16(c.utf16.begin(), c.utf16.end())) << c.utf8;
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
        "\xF5\x80\x80\x80",     // a lead byte only past U+10FFFF could follow
        "\xF8\x88\x80\x80\x80",  // five bytes
        "\xE2\x82",             // cut short
        "a\x80",                // a stray continuation byte
        "\xC3\x28",             // a lead byte without its continuation
    };
    for (const char* c : cases) {
        Utf16 out;
        EXPECT_FALSE(Utf8ToUtf16(c, out)) << "accepted " << testing::PrintToString(std::string(c));
    }
}

// A ramp is read within its length, not up to a terminator: a sequence the
// length cuts short is refused, and nothing past the length is read (the
// bytes are a heap block of exactly that size, for AddressSanitizer).
TEST(Utf8Decode, ReadsWithinTheGivenLength) {
    const struct { std::string bytes; std::size_t size; std::size_t length; std::uint32_t code; } cases[] = {
        {"\xE2\x82\xAC", 3, 3, 0x20AC},
        {"\xE2\x82\xAC", 2, 0, 0},
        {"\xE2\x82\xAC", 1, 0, 0},
        {"\xF0\x9F\x96\xBC", 4, 4, 0x1F5BC},
        {"\xF0\x9F\x96\xBC", 3, 0, 0},
        {"A\xC3\xA9", 3, 1, 'A'},  // one code point at a time
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto block = std::make_unique<char[]>(c.size);
        std::copy_n(c.bytes.data(), c.size, block.get());
        std::uint32_t code = 0;
        const std::size_t length = holvane_utf8_decode(block.get(), c.size, &code);
        EXPECT_EQ(length, c.length) << testing::PrintToString(c.bytes) << " in " << c.size << " bytes";
        if (c.length != 0) {
            EXPECT_EQ(code, c.code) << testing::PrintToString(c.bytes) << " in " << c.size << " bytes";
        }
    }
}

TEST(Utf8Decode, ControlCharactersAreC0DelAndC1) {
    const struct { std::uint32_t code; bool control; } cases[] = {
        {0x00, true}, {0x09, true}, {0x1F, true}, {0x20, false}, {0x7E, false}, {0x7F, true},
        {0x80, true}, {0x9F, true}, {0xA0, false}, {0x20AC, false}, {0x10FFFF, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(holvane_utf8_is_control(c.code) != 0, c.control) << "U+" << std::hex << c.code;
    }
}

}  // namespace
