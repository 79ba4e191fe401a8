// The drawing options: line ends and inversion, fields that are not known,
// options of any size, and null pointers refused at every entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/draw_entries.h"

namespace holvane::testing {
namespace {

// Draws tiny pictures through the library's entries and checks how the options steer or stop a
// call. The option structs built here start zeroed and carry their own size, which decides how
// many of the fields after it count. A successful call hands back a text and its length, which the
// test compares and then gives to holvane_free. Refused calls are checked for their result code
// and, where outputs are passed, for a text pointer that ends up null.
TEST(Options, LineEndsAndInvertedText) {
    // The first row is black and white, the second grey 128 and grey 16, so the plain text is '#',
    // space, then '/', 'M'. Inverted, black and white swap marks and the greys become '+' and '.'.
    const Bytes file = Picture24({{{0, 0, 0}, {255, 255, 255}}, {{128, 128, 128}, {16, 16, 16}}});
    struct Row {
        uint32_t flags;
        uint32_t lineEnd;
        std::string text;
    };
    const Row rows[] = {{0, HOLVANE_LINE_END_LF, "# \n/M\n"},
                        {0, HOLVANE_LINE_END_CRLF, "# \r\n/M\r\n"},
                        {HOLVANE_DRAW_INVERT, HOLVANE_LINE_END_LF, " #\n+.\n"}};
    for (const Row& row : rows) {
        holvane_draw_options options{};
        options.size = sizeof options;
        options.flags = row.flags;
        options.line_end = row.lineEnd;
        char* text = nullptr;
        size_t length = 0;
        // A failed call gives no text to compare, so the test stops here instead of going on.
        ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, &options), HOLVANE_TEXT_WRITTEN);
        EXPECT_EQ(std::string(text, length), row.text);
        holvane_free(text);
    }
}

TEST(Options, ThatAreNotKnownOrPointersThatAreNullAreRefused) {
    const Bytes file = Picture24({{{0, 0, 0}}});
    char* text = nullptr;
    size_t length = 0;
    // Zeroing leaves a single bad field in each of the three structs, so a refusal can be put down
    // to that field alone.
    holvane_draw_options unknownFlag{};
    unknownFlag.size = sizeof unknownFlag;
    unknownFlag.flags = 0x80;
    holvane_draw_options unknownLineEnd{};
    unknownLineEnd.size = sizeof unknownLineEnd;
    unknownLineEnd.line_end = 3;
    holvane_draw_options tooWide{};
    tooWide.size = sizeof tooWide;
    tooWide.width = HOLVANE_MAX_TEXT_SIDE + 1;
    // The three calls share one text pointer that starts null, so a buffer handed out by a refused
    // call would show up here.
    for (const holvane_draw_options* options : {&unknownFlag, &unknownLineEnd, &tooWide}) {
        EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, options), HOLVANE_INVALID_ARGUMENT);
        EXPECT_EQ(text, nullptr);
    }
    // Options that stop short of a field leave it at its default.
    holvane_draw_options shortOptions = unknownFlag;
    // The size ends where flags begins, so the 0x80 copied from unknownFlag lies outside what the
    // struct claims to hold. The value refused above must now go unnoticed.
    shortOptions.size = offsetof(holvane_draw_options, flags);
    EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, &shortOptions), HOLVANE_TEXT_WRITTEN);
    holvane_free(text);
    EXPECT_EQ(holvane_draw_memory(nullptr, 10, &text, &length, nullptr), HOLVANE_INVALID_ARGUMENT);
    EXPECT_EQ(holvane_draw_memory(file.data(), file.size(), nullptr, &length, nullptr), HOLVANE_INVALID_ARGUMENT);
    EXPECT_EQ(holvane_draw(nullptr, nullptr, nullptr), HOLVANE_INVALID_ARGUMENT);
}

// Fills the same fields for each size and works out from the size alone which of them should take
// effect.
TEST(Options, OfAnySizeGiveTheFieldsTheyHoldAndDefaultsPastThem) {
    const Bytes file = BlackWhite();
    const std::size_t sizes[] = {0,
                                 1,
                                 sizeof(size_t),
                                 offsetof(holvane_draw_options, flags) + 2,  // part of a field
                                 offsetof(holvane_draw_options, line_end),
                                 offsetof(holvane_draw_options, line_end) + 4,
                                 offsetof(holvane_draw_options, report),
                                 offsetof(holvane_draw_options, report) + 1,
                                 sizeof(holvane_draw_options),
                                 sizeof(holvane_draw_options) + 64,
                                 std::numeric_limits<size_t>::max()};
    for (const std::size_t size : sizes) {
        // Room past the struct, as a later version's caller would have.
        struct {
            holvane_draw_options options;
            // Real, zeroed bytes behind the size of sizeof + 64. The largest size_t has no such
            // backing: a call that took it as a length to read would run far past the struct.
            unsigned char later[64];
        } grown{};
        holvane_draw_report report = EmptyReport();
        grown.options.size = size;
        grown.options.flags = HOLVANE_DRAW_INVERT;
        grown.options.line_end = HOLVANE_LINE_END_CRLF;
        grown.options.report = &report;
        // A field counts once its last byte is inside the size. At flags + 2 only half of the four
        // bytes are covered, so the text stays "# "; at report + 1 the pointer is incomplete and
        // must not be followed.
        const bool inverted = size >= offsetof(holvane_draw_options, flags) + 4;
        const bool crlf = size >= offsetof(holvane_draw_options, line_end) + 4;
        const bool reported = size >= offsetof(holvane_draw_options, report) + sizeof(void*);
        const std::string expected = std::string(inverted ? " #" : "# ") + (crlf ? "\r\n" : "\n");
        char* text = nullptr;
        size_t length = 0;
        ASSERT_EQ(holvane_draw_memory(file.data(), file.size(), &text, &length, &grown.options), HOLVANE_TEXT_WRITTEN)
            << "options of " << size << " bytes";
        EXPECT_EQ(std::string(text, length), expected) << "options of " << size << " bytes";
        // A report outside the size keeps its 0, which shows that the call did not write through
        // the pointer.
        EXPECT_EQ(report.result, reported ? HOLVANE_TEXT_WRITTEN : 0) << "options of " << size << " bytes";
        holvane_free(text);
    }
}

TEST(Entries, RefuseNullPointersAndSaySoInTheReport) {
    const Bytes file = BlackWhite();
    std::string kept;
    const holvane_source source{file.size(), ReadShort, nullptr};
    const holvane_source noRead{file.size(), nullptr, nullptr};
    const holvane_sink sink{AppendTo, &kept};
    const holvane_sink noWrite{nullptr, &kept};
    // A non-null start value that is not meant to be read through. Together with the 7 below, it
    // lets the checks at the end tell outputs that were cleared from outputs left alone.
    char* text = reinterpret_cast<char*>(&kept);
    size_t length = 7;
    // Each entry breaks one argument and keeps the others usable. The lambdas capture by
    // reference, so the calls share text, length and kept.
    const std::vector<std::pair<const char*, std::function<int32_t(const holvane_draw_options*)>>> calls = {
        {"no source", [&](auto options) { return holvane_draw(nullptr, &sink, options); }},
        {"no read_at", [&](auto options) { return holvane_draw(&noRead, &sink, options); }},
        {"no sink", [&](auto options) { return holvane_draw(&source, nullptr, options); }},
        {"no write", [&](auto options) { return holvane_draw(&source, &noWrite, options); }},
        {"no bitmap", [&](auto options) { return holvane_draw_memory(nullptr, 1, &text, &length, options); }},
        {"no text", [&](auto options) { return holvane_draw_memory(file.data(), file.size(), nullptr, &length, options); }},
        {"no length", [&](auto options) { return holvane_draw_memory(file.data(), file.size(), &text, nullptr, options); }},
    };
    for (const auto& [name, call] : calls) {
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        EXPECT_EQ(call(&options), HOLVANE_INVALID_ARGUMENT) << name;
        EXPECT_EQ(report.result, HOLVANE_INVALID_ARGUMENT) << name;
        // Without options there is nowhere to report to, and the result code must be the same.
        EXPECT_EQ(call(nullptr), HOLVANE_INVALID_ARGUMENT) << name;
    }
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    // The sink appends to kept, so an empty string means no refused call wrote text first.
    EXPECT_TRUE(kept.empty());
    holvane_free(nullptr);
}

}  // namespace
}  // namespace holvane::testing
