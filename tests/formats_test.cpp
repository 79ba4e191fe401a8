// The output formats, ramps, half blocks and the size rules, on small
// pictures whose text is written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "holvane/draw.h"
#include "support/bmp_writer.h"

namespace holvane::testing {
namespace {

const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};
const Rgb kGrey{128, 128, 128};

struct Drawn {
    int result;
    std::string text;
    holvane_draw_report report;
};

Drawn DrawWith(const Bytes& file, holvane_draw_options options) {
    Drawn drawn{};
    drawn.report.size = sizeof drawn.report;
    options.size = sizeof options;
    options.line_end = options.line_end == 0 ? HOLVANE_LINE_END_LF : options.line_end;
    options.report = &drawn.report;
    char* text = nullptr;
    size_t length = 0;
    drawn.result = holvane_draw_memory(file.data(), file.size(), &text, &length, &options);
    drawn.text = text != nullptr ? std::string(text, length) : std::string();
    holvane_free(text);
    return drawn;
}

holvane_draw_options Format(std::uint32_t format, std::uint32_t flags = 0, std::uint32_t depth = 0) {
    holvane_draw_options options{};
    options.format = format;
    options.flags = flags | HOLVANE_DRAW_ALL_KINDS;
    options.color_depth = depth;
    return options;
}

const std::string kEsc = "\x1b[";
const std::string kBlock = "\xE2\x96\x80";

struct FormatCase {
    std::string name;
    std::vector<std::vector<Rgb>> rows;  // top row first
    holvane_draw_options options;
    std::string text;
};

void PrintTo(const FormatCase& test, std::ostream* out) { *out << test.name; }

std::vector<FormatCase> FormatCases() {
    holvane_draw_options ramp = Format(HOLVANE_FORMAT_TEXT);
    ramp.ramp = "ab";
    holvane_draw_options invertedRamp = ramp;
    invertedRamp.flags |= HOLVANE_DRAW_INVERT;
    holvane_draw_options wideRamp = Format(HOLVANE_FORMAT_TEXT);
    wideRamp.ramp = "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88";  // light to full shade
    holvane_draw_options htmlRamp = Format(HOLVANE_FORMAT_HTML);
    htmlRamp.ramp = "<&>\"";
    return {
        // Red's brightness 76 draws "X", blue's 28 "M", grey 128 "/".
        {"ansi_24_one_escape_for_a_run", {{kRed, kRed}}, Format(HOLVANE_FORMAT_ANSI),
         kEsc + "38;2;255;0;0mXX" + kEsc + "0m\n"},
        {"ansi_24_an_escape_where_the_colour_changes", {{kRed, kBlue}, {kBlue, kBlue}}, Format(HOLVANE_FORMAT_ANSI),
         kEsc + "38;2;255;0;0mX" + kEsc + "38;2;0;0;255mM" + kEsc + "0m\n" + kEsc + "38;2;0;0;255mMM" + kEsc + "0m\n"},
        {"ansi_24_fill", {{kRed}}, Format(HOLVANE_FORMAT_ANSI, HOLVANE_DRAW_FILL),
         kEsc + "38;2;255;0;0;48;2;255;0;0mX" + kEsc + "0m\n"},
        {"ansi_8_cube_and_grey", {{kRed, kGrey}}, Format(HOLVANE_FORMAT_ANSI, 0, 8),
         kEsc + "38;5;196mX" + kEsc + "38;5;244m/" + kEsc + "0m\n"},
        {"ansi_8_fill", {{kBlue}}, Format(HOLVANE_FORMAT_ANSI, HOLVANE_DRAW_FILL, 8),
         kEsc + "38;5;21;48;5;21mM" + kEsc + "0m\n"},
        {"ansi_4_bright_and_dark", {{kRed, kGrey, kBlack}}, Format(HOLVANE_FORMAT_ANSI, 0, 4),
         kEsc + "91mX" + kEsc + "90m/" + kEsc + "30m#" + kEsc + "0m\n"},
        {"ansi_4_fill", {{kRed}}, Format(HOLVANE_FORMAT_ANSI, HOLVANE_DRAW_FILL, 4), kEsc + "91;101mX" + kEsc + "0m\n"},
        {"ansi_8_same_entry_needs_no_new_escape", {{{250, 0, 0}, {255, 0, 0}}}, Format(HOLVANE_FORMAT_ANSI, 0, 8),
         kEsc + "38;5;196mXX" + kEsc + "0m\n"},
        {"ansi_blocks_upper_over_lower_and_a_last_half_line", {{kWhite}, {kBlack}, {kRed}},
         Format(HOLVANE_FORMAT_ANSI, HOLVANE_DRAW_BLOCKS),
         kEsc + "38;2;255;255;255;48;2;0;0;0m" + kBlock + kEsc + "0m\n" + kEsc + "38;2;255;0;0;49m" + kBlock + kEsc + "0m\n"},
        {"ansi_blocks_depth_4", {{kRed}, {kBlue}}, Format(HOLVANE_FORMAT_ANSI, HOLVANE_DRAW_BLOCKS, 4),
         kEsc + "91;44m" + kBlock + kEsc + "0m\n"},
        {"html_runs_of_one_colour", {{kRed, kRed, kBlue}}, Format(HOLVANE_FORMAT_HTML),
         "<pre><span style=\"color:#ff0000\">XX</span><span style=\"color:#0000ff\">M</span>\n</pre>\n"},
        {"html_fill", {{kRed}}, Format(HOLVANE_FORMAT_HTML, HOLVANE_DRAW_FILL),
         "<pre><span style=\"color:#ff0000;background-color:#ff0000\">X</span>\n</pre>\n"},
        {"html_blocks", {{kRed}, {kBlue}, {kWhite}}, Format(HOLVANE_FORMAT_HTML, HOLVANE_DRAW_BLOCKS),
         "<pre><span style=\"color:#ff0000;background-color:#0000ff\">" + kBlock + "</span>\n<span style=\"color:#ffffff\">" +
             kBlock + "</span>\n</pre>\n"},
        {"html_exact_colour_whatever_the_depth", {{{1, 2, 3}}}, Format(HOLVANE_FORMAT_HTML, 0, 4),
         "<pre><span style=\"color:#010203\">#</span>\n</pre>\n"},
        {"html_escapes_the_ramp", {{kBlack, {100, 100, 100}, {180, 180, 180}, kWhite}}, htmlRamp,
         "<pre><span style=\"color:#000000\">&lt;</span><span style=\"color:#646464\">&amp;</span><span "
         "style=\"color:#b4b4b4\">&gt;</span><span style=\"color:#ffffff\">\"</span>\n</pre>\n"},
        {"ramp_of_two", {{kBlack, kWhite, kGrey, {127, 127, 127}}}, ramp, "abba\n"},
        {"ramp_of_two_inverted", {{kBlack, kWhite}}, invertedRamp, "ba\n"},
        {"ramp_of_wide_characters", {{kBlack, {70, 70, 70}, {130, 130, 130}, kWhite}}, wideRamp,
         "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88\n"},
    };
}

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, AsWrittenOut) {
    const FormatCase& test = GetParam();
    const Drawn drawn = DrawWith(Picture24(test.rows), test.options);
    ASSERT_EQ(drawn.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(drawn.text, test.text);
}

INSTANTIATE_TEST_SUITE_P(Text, Formats, ::testing::ValuesIn(FormatCases()),
                         [](const auto& test) { return test.param.name; });

// Every kind, scaled or not, inverted or not, gives in every format the
// characters plain text gives, once the escapes are taken out.
std::string WithoutEscapes(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, kEsc) == 0) {
            i = text.find('m', i);
        } else if (text[i] == '<') {
            i = text.find('>', i);
        } else {
            plain += text[i];
        }
    }
    return plain;
}

TEST(Formats, ColourFormatsCarryThePlainCharacters) {
    BmpLayout rle;
    rle.width = 5;
    rle.height = 3;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = GreyPalette(256);
    rle.pixels = {3, 40, 0, 0, 2, 200, 0, 2, 1, 0, 0, 3, 9, 99, 250, 0, 0, 1};
    const std::vector<Bytes> files = {
        Picture24({{kRed, kBlue, kGrey, kWhite, kBlack}, {{10, 200, 30}, kGrey, kGrey, kRed, kRed}}),
        Picture8(GreyPalette(16), {{0, 3, 7, 15}, {1, 1, 9, 12}, {4, 4, 4, 4}}, true), WriteBmp(rle)};
    for (const Bytes& file : files) {
        for (std::uint32_t flags : {0u, HOLVANE_DRAW_INVERT}) {
            for (std::uint32_t width : {0u, 1u, 2u, 3u, 7u}) {
                holvane_draw_options plain = Format(HOLVANE_FORMAT_TEXT, flags);
                plain.width = width;
                const Drawn expected = DrawWith(file, plain);
                ASSERT_EQ(expected.result, HOLVANE_TEXT_WRITTEN);
                for (const std::uint32_t format : {std::uint32_t{HOLVANE_FORMAT_ANSI}, std::uint32_t{HOLVANE_FORMAT_HTML}}) {
                    for (std::uint32_t depth : {4u, 8u, 24u}) {
                        holvane_draw_options coloured = Format(format, flags, depth);
                        coloured.width = width;
                        const Drawn drawn = DrawWith(file, coloured);
                        ASSERT_EQ(drawn.result, HOLVANE_TEXT_WRITTEN);
                        // HTML ends with a line end after its </pre>.
                        const std::string after = format == HOLVANE_FORMAT_HTML ? "\n" : "";
                        EXPECT_EQ(WithoutEscapes(drawn.text), expected.text + after)
                            << "format " << format << " depth " << depth << " width " << width << " flags " << flags;
                    }
                }
            }
        }
    }
}

// ---- The text's size.

struct SizeCase {
    std::string name;
    std::int32_t pictureWidth;
    std::int32_t pictureHeight;
    holvane_draw_options options;
    std::uint32_t width;
    std::uint32_t lines;
};

void PrintTo(const SizeCase& test, std::ostream* out) { *out << test.name; }

holvane_draw_options Sized(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth, std::uint32_t maxHeight,
                           std::uint32_t flags = 0) {
    holvane_draw_options options = Format(flags & HOLVANE_DRAW_BLOCKS ? HOLVANE_FORMAT_ANSI : HOLVANE_FORMAT_TEXT, flags);
    options.width = width;
    options.height = height;
    options.max_width = maxWidth;
    options.max_height = maxHeight;
    return options;
}

const SizeCase kSizeCases[] = {
    // 60 x 25 into 80 x 23: the height's bound, then the width's again.
    {"both_bounds_hold_for_a_picture_cut_by_its_height", 60, 25, Sized(0, 0, 80, 23), 80, 17},
    {"both_bounds_hold_with_a_wide_terminal", 60, 25, Sized(0, 0, 200, 23), 110, 23},
    {"a_picture_within_both_bounds_is_not_enlarged", 10, 5, Sized(0, 0, 80, 23), 10, 5},
    {"a_width_bound_alone_keeps_the_shape", 200, 100, Sized(0, 0, 80, 0), 80, 20},
    {"both_sides_given_are_each_cut", 10, 10, Sized(100, 50, 80, 23), 80, 23},
    {"height_given_and_a_width_bound", 100, 100, Sized(0, 40, 50, 0), 50, 40},
    // Half blocks: at w columns r = max(1, (H w + W / 2) / W) dots in (r + 1) / 2 lines.
    {"blocks_at_their_own_size", 3, 5, Sized(0, 0, 0, 0, HOLVANE_DRAW_BLOCKS), 3, 3},
    {"blocks_given_the_width", 100, 50, Sized(40, 0, 0, 0, HOLVANE_DRAW_BLOCKS), 40, 10},
    {"blocks_given_the_width_odd_dots", 100, 57, Sized(40, 0, 0, 0, HOLVANE_DRAW_BLOCKS), 40, 12},
    {"blocks_given_the_height", 100, 50, Sized(0, 10, 0, 0, HOLVANE_DRAW_BLOCKS), 40, 10},
    {"blocks_within_both_bounds", 160, 120, Sized(0, 0, 80, 23, HOLVANE_DRAW_BLOCKS), 61, 23},
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, AsTheRulesSay) {
    const SizeCase& test = GetParam();
    BmpLayout layout;  // RLE8 with nothing but an end of bitmap: any size costs nothing
    layout.width = test.pictureWidth;
    layout.height = test.pictureHeight;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.palette = GreyPalette(2);
    layout.pixels = {0, 1};
    const Drawn drawn = DrawWith(WriteBmp(layout), test.options);
    ASSERT_EQ(drawn.result, HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(drawn.report.text_width, test.width);
    EXPECT_EQ(drawn.report.text_height, test.lines);
    const std::uint32_t maxWidth = test.options.max_width;
    const std::uint32_t maxHeight = test.options.max_height;
    EXPECT_TRUE(maxWidth == 0 || drawn.report.text_width <= maxWidth);
    EXPECT_TRUE(maxHeight == 0 || drawn.report.text_height <= maxHeight);
    // Measured without drawing: the same size.
    holvane_draw_options options = test.options;
    holvane_draw_report measured{};
    measured.size = sizeof measured;
    options.size = sizeof options;
    options.report = &measured;
    EXPECT_EQ(holvane_measure(static_cast<std::uint32_t>(test.pictureWidth), static_cast<std::uint32_t>(test.pictureHeight),
                              &options),
              HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(measured.text_width, test.width);
    EXPECT_EQ(measured.text_height, test.lines);
    EXPECT_EQ(measured.file_format, std::uint32_t{HOLVANE_FILE_UNKNOWN}) << "a size has no file";
}

INSTANTIATE_TEST_SUITE_P(Rules, Sizes, ::testing::ValuesIn(kSizeCases), [](const auto& test) { return test.param.name; });

// ---- Arguments: each refused with the field named and put into words.

struct ArgumentCase {
    std::string name;
    holvane_draw_options options;
    std::uint32_t field;
    std::string sentence;
};

void PrintTo(const ArgumentCase& test, std::ostream* out) { *out << test.name; }

holvane_draw_options With(void (*change)(holvane_draw_options&)) {
    holvane_draw_options options{};
    change(options);
    return options;
}

std::vector<ArgumentCase> ArgumentCases() {
    const std::string rampRule = "ramp must be 2 to 256 characters of UTF-8, none of them a control character";
    static const std::string longRamp(257, 'a');
    static const std::string longestRamp(256, 'a');
    return {
        {"width_past_the_largest", With([](auto& o) { o.width = 16777216; }), HOLVANE_FIELD_WIDTH,
         "width must be from 0 (not given) to 16777215"},
        {"max_height_past_the_largest", With([](auto& o) { o.max_height = 0xFFFFFFFFu; }), HOLVANE_FIELD_MAX_HEIGHT,
         "max_height must be from 0 (none) to 16777215"},
        {"an_unknown_flag", With([](auto& o) { o.flags = 0x40; }), HOLVANE_FIELD_FLAGS,
         "flags has bits that are not known (0x40; known: 0x1 invert, 0x2 all kinds, 0x4 fill, 0x8 blocks)"},
        {"blocks_in_plain_text", With([](auto& o) { o.flags = HOLVANE_DRAW_BLOCKS; }), HOLVANE_FIELD_FLAGS,
         "fill and blocks need a colour format (ANSI or HTML), not plain text"},
        {"fill_in_plain_text", With([](auto& o) { o.flags = HOLVANE_DRAW_FILL; }), HOLVANE_FIELD_FLAGS,
         "fill and blocks need a colour format (ANSI or HTML), not plain text"},
        {"an_unknown_line_end", With([](auto& o) { o.line_end = 3; }), HOLVANE_FIELD_LINE_END,
         "line_end must be 0 (native), 1 (LF) or 2 (CR LF)"},
        {"an_unknown_format", With([](auto& o) { o.format = 3; }), HOLVANE_FIELD_FORMAT,
         "format must be 0 (text), 1 (ANSI) or 2 (HTML)"},
        {"an_unknown_depth", With([](auto& o) { o.format = HOLVANE_FORMAT_ANSI, o.color_depth = 16; }),
         HOLVANE_FIELD_COLOR_DEPTH, "color_depth must be 4, 8 or 24 (0: 24)"},
        {"a_ramp_of_one", With([](auto& o) { o.ramp = "#"; }), HOLVANE_FIELD_RAMP, rampRule},
        {"an_empty_ramp", With([](auto& o) { o.ramp = ""; }), HOLVANE_FIELD_RAMP, rampRule},
        {"a_ramp_of_257", With([](auto& o) { o.ramp = longRamp.c_str(); }), HOLVANE_FIELD_RAMP, rampRule},
        {"a_ramp_with_a_tab", With([](auto& o) { o.ramp = "#\t "; }), HOLVANE_FIELD_RAMP, rampRule},
        {"a_ramp_with_an_escape", With([](auto& o) { o.ramp = "#\x1b[31m "; }), HOLVANE_FIELD_RAMP, rampRule},
        {"a_ramp_with_a_c1_control", With([](auto& o) { o.ramp = "#\xC2\x9B "; }), HOLVANE_FIELD_RAMP, rampRule},
        {"a_ramp_of_malformed_utf8", With([](auto& o) { o.ramp = "#\xE2\x96 "; }), HOLVANE_FIELD_RAMP, rampRule},
        {"a_ramp_with_an_overlong_slash", With([](auto& o) { o.ramp = "#\xC0\xAF"; }), HOLVANE_FIELD_RAMP, rampRule},
        {"a_ramp_with_a_surrogate", With([](auto& o) { o.ramp = "#\xED\xA0\x80"; }), HOLVANE_FIELD_RAMP, rampRule},
        {"the_longest_ramp_holds", With([](auto& o) { o.ramp = longestRamp.c_str(); }), HOLVANE_FIELD_NONE, "drawn"},
    };
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, AreRefusedWithTheFieldNamed) {
    const ArgumentCase& test = GetParam();
    holvane_draw_options options = test.options;
    holvane_draw_report report{};
    report.size = sizeof report;
    options.size = sizeof options;
    options.report = &report;
    const int checked = holvane_check_options(&options);
    const Drawn drawn = DrawWith(Picture24({{kGrey}}), test.options);
    const int expected = test.field == HOLVANE_FIELD_NONE ? HOLVANE_TEXT_WRITTEN : HOLVANE_INVALID_ARGUMENT;
    EXPECT_EQ(checked, expected);
    EXPECT_EQ(drawn.result, expected);
    EXPECT_EQ(report.invalid_field, test.field);
    EXPECT_EQ(drawn.report.invalid_field, test.field);
    char sentence[512];
    const size_t length = holvane_describe(&drawn.report, sentence, sizeof sentence);
    EXPECT_EQ(std::string(sentence, length), test.sentence);
}

INSTANTIATE_TEST_SUITE_P(Options, Arguments, ::testing::ValuesIn(ArgumentCases()),
                         [](const auto& test) { return test.param.name; });

// ---- The largest text.

Bytes EmptyRle8(std::int32_t width, std::int32_t height) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.palette = GreyPalette(2);
    layout.pixels = {0, 1};
    return WriteBmp(layout);
}

TEST(TextLimit, ATextPastTheLimitIsRefusedBeforeAnything) {
    struct LimitCase {
        std::int32_t width, height;
        std::uint64_t maxText;
        std::uint32_t scaledWidth;
        int result;
    };
    const LimitCase cases[] = {
        {16384, 16385, 0, 0, HOLVANE_TEXT_TOO_LARGE},            // one line past 2^28
        {16777215, 16777215, 0, 0, HOLVANE_TEXT_TOO_LARGE},      // 281 TB of text
        {16777215, 16777215, 0, 80, HOLVANE_TEXT_WRITTEN},       // the same at 80 columns
        {10, 10, 100, 0, HOLVANE_TEXT_WRITTEN},                  // the limit itself holds
        {10, 11, 100, 0, HOLVANE_TEXT_TOO_LARGE},
        {10, 11, HOLVANE_NO_MAX_TEXT, 0, HOLVANE_TEXT_WRITTEN},  // no limit
    };
    for (const LimitCase& c : cases) {
        holvane_draw_options options = Format(HOLVANE_FORMAT_TEXT);
        options.max_text = c.maxText;
        options.width = c.scaledWidth;
        options.max_height = c.scaledWidth != 0 ? 64 : 0;
        const Drawn drawn = DrawWith(EmptyRle8(c.width, c.height), options);
        EXPECT_EQ(drawn.result, c.result) << c.width << " x " << c.height;
        if (c.result == HOLVANE_TEXT_TOO_LARGE) {
            EXPECT_TRUE(drawn.text.empty());
            EXPECT_EQ(drawn.report.limit, c.maxText == 0 ? HOLVANE_DEFAULT_MAX_TEXT : c.maxText);
            EXPECT_EQ(drawn.report.text_characters, std::uint64_t{drawn.report.text_width} * drawn.report.text_height);
        }
    }
    char sentence[256];
    const Drawn large = DrawWith(EmptyRle8(16384, 16385), Format(HOLVANE_FORMAT_TEXT));
    holvane_describe(&large.report, sentence, sizeof sentence);
    EXPECT_STREQ(sentence, "the text would be 16384 x 16385 = 268451840 characters, more than the limit of 268435456");
}

TEST(TextLimit, ABytesLimitCountsTheMostTheEscapesCanTake) {
    holvane_draw_options options = Format(HOLVANE_FORMAT_ANSI);
    const Drawn whole = DrawWith(Picture24({{kRed, kBlue}}), options);
    ASSERT_EQ(whole.result, HOLVANE_TEXT_WRITTEN);
    ASSERT_GE(whole.report.text_bytes, whole.text.size());
    options.max_bytes = whole.report.text_bytes;
    EXPECT_EQ(DrawWith(Picture24({{kRed, kBlue}}), options).result, HOLVANE_TEXT_WRITTEN);
    options.max_bytes = whole.report.text_bytes - 1;
    const Drawn refused = DrawWith(Picture24({{kRed, kBlue}}), options);
    EXPECT_EQ(refused.result, HOLVANE_TEXT_TOO_LARGE);
    EXPECT_EQ(refused.report.limit_in_bytes, 1u);
    holvane_draw_options plain = Format(HOLVANE_FORMAT_TEXT);
    plain.max_bytes = 6;  // "XM\n" twice would be 6; one line is 3
    EXPECT_EQ(DrawWith(Picture24({{kRed, kBlue}, {kRed, kBlue}}), plain).result, HOLVANE_TEXT_WRITTEN);
    plain.max_bytes = 5;
    EXPECT_EQ(DrawWith(Picture24({{kRed, kBlue}, {kRed, kBlue}}), plain).result, HOLVANE_TEXT_TOO_LARGE);
}

}  // namespace
}  // namespace holvane::testing
