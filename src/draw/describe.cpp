// A report put into words: the one place that says what a file is, why it
// was not drawn, and which argument is wrong. Every host prints this.
#include <algorithm>
#include <concepts>
#include <type_traits>
#include <cstring>
#include <string_view>

#include "convert/bitmap_parser.h"
#include "convert/file_format.h"
#include "draw/describe.h"
#include "draw/options.h"

namespace holvane {
namespace {

// A sentence built in a fixed buffer, of text and numbers: describing
// allocates nothing and needs no printf.
struct Words {
    // Put fills at most 511 characters and leaves the last byte zero. A longer sentence is cut,
    // without an error.
    char text[512] = {};
    std::size_t length = 0;
};

// A number in hexadecimal, as flags are written.
struct Hex {
    std::uint32_t value;
};

// Takes only what still fits: at length 505, a part of 10 characters loses its last 4, and later
// parts add nothing. `length` never passes 511, so `room` cannot wrap below zero.
void Put(Words& words, std::string_view part) {
    const std::size_t room = sizeof words.text - 1 - words.length;
    const std::size_t taken = std::min(room, part.size());
    if (taken != 0) {  // an empty part's data may be null
        std::memcpy(words.text + words.length, part.data(), taken);
    }
    words.length += taken;
}

// Takes every integer type, so a char would be written as its number, not as a character. Text
// goes to the overload above, and flags are wrapped in Hex to reach the one below.
template <std::integral Number>
void Put(Words& words, Number number) {
    bool negative = false;
    auto magnitude = static_cast<std::uint64_t>(number);
    if constexpr (std::is_signed_v<Number>) {
        negative = number < 0;
        // Negating the unsigned value also works for the lowest 64-bit number, where negating the
        // signed one would overflow. For -5 the cast gives 2^64 - 5, and 0 minus that wraps round
        // to 5.
        magnitude = negative ? 0 - magnitude : magnitude;
    }
    // Room for the 20 digits of the largest 64-bit value and a minus sign; the digits are filled
    // in from the back.
    char digits[24];
    std::size_t at = sizeof digits;
    // The body runs before the test, so that 0 is written as "0" and not as nothing.
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        digits[--at] = '-';
    }
    Put(words, std::string_view(digits + at, sizeof digits - at));
}

void Put(Words& words, Hex number) {
    constexpr char kDigits[] = "0123456789abcdef";
    // Eight digits of a 32-bit value and "0x" fill this exactly, so a wider value would need a
    // longer array. For 20 the loop puts down 4, then 1, and the prefix makes it "0x14".
    char digits[10];
    std::size_t at = sizeof digits;
    std::uint32_t value = number.value;
    do {
        digits[--at] = kDigits[value % 16];
        value /= 16;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    Put(words, std::string_view(digits + at, sizeof digits - at));
}

// Puts the parts in order, left to right, each by the Put overload for its type. No spaces are
// added, so the parts carry their own.
template <class... Parts>
void Say(Words& words, const Parts&... parts) {
    (Put(words, parts), ...);
}

// OS/2 2.x headers (16 to 64 bytes, but for Windows' 40, 52 and 56) give
// compressions 3 and 4 other meanings.
bool IsOs2Header(std::uint32_t size) { return size == 12 || (size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56); }

// A compression's name, or "" for one with none (said as a number).
std::string_view CompressionName(std::uint32_t compression, std::uint32_t headerSize) {
    // The same number means different things by header: compression 3 is Huffman 1D with a header
    // of 64 bytes and bit-field with one of 40.
    const bool os2 = IsOs2Header(headerSize);
    switch (compression) {
        case 0: return "uncompressed";
        case 1: return "RLE8";
        case 2: return "RLE4";
        case 3: return os2 ? "Huffman 1D" : "bit-field";
        case 4: return os2 ? "RLE24" : "JPEG";
        case 5: return "PNG";
        case 6: return "alpha bit-field";
        case 11: return "CMYK";
        case 12: return "CMYK RLE8";
        case 13: return "CMYK RLE4";
        default: return "";
    }
}

// "a" or "an" before a number said in English (8, 11, 18, 80 to 89, 800...).
std::string_view Article(std::uint32_t number) {
    std::uint32_t lead = number;
    unsigned digits = 1;
    // Leaves the first two digits in `lead`, and in `digits` one more than the number of
    // divisions: 11000 ends as 11 with 4, and 110 as 11 with 2. So it is "an" for 11000 (eleven
    // thousand) but "a" for 110 (a hundred and ten).
    for (; lead >= 100; lead /= 10) {
        ++digits;
    }
    // Two leading digits left (or one): 11 and 18 are said "eleven", "eighteen"
    // at two and at five digits (eleven thousand), else the first digit counts.
    const bool teen = (lead == 11 || lead == 18) && (digits == 1 || digits == 4);
    // An 8 in front is enough at any length: 8, 80 and 8000 all give "an".
    const std::uint32_t first = lead >= 10 ? lead / 10 : lead;
    return first == 8 || teen ? "an" : "a";
}

// What a file of another format is called, "a PNG image" or "an ICO icon",
// by the format's one name; empty for a BMP and for no known format.
struct Noun {
    // These are views, so the text they point to must outlive the Noun. The article ends in a
    // space and the kind begins with one, so that the three can be joined as they are.
    std::string_view article, name, kind;
    bool empty() const { return name.empty(); }
};

Noun NounOf(FileFormat format) {
    // A BMP gets no noun, since these words are for files of some other format; callers test
    // empty() and word that case themselves.
    const std::string_view name = format == FileFormat::kBmp ? "" : FileFormatName(format);
    if (name.empty()) {
        return {};
    }
    return format == FileFormat::kIco ? Noun{"an ", name, " icon"} : Noun{"a ", name, " image"};
}

// Declared after Say but still found by it: the call depends on the argument types, so their
// namespace is searched again where Say is used.
void Put(Words& words, const Noun& noun) { Say(words, noun.article, noun.name, noun.kind); }

void NotABitmap(Words& words, const holvane_draw_report& report) {
    const auto format = static_cast<FileFormat>(report.file_format);
    if (format == FileFormat::kEmpty) {
        Say(words, "an empty file, not a BMP file");
    } else if (const Noun noun = NounOf(format); !noun.empty()) {
        Say(words, noun, ", not a BMP file");
    } else {
        // Reached both for a format without a name and for a report that says BMP, as NounOf is
        // empty for each.
        Say(words, "not a BMP file: it does not start with \"BM\"");
    }
}

void NotDrawn(Words& words, const holvane_draw_report& report) {
    const Noun noun = NounOf(static_cast<FileFormat>(report.file_format));
    // A header size of 0 means there are no bitmap facts to tell. Without a noun either, only the
    // general sentence is left.
    if (report.header_size == 0 && noun.empty()) {
        Say(words, "a kind of picture that is not drawn");
        return;
    }
    std::string_view kind = " bitmap";
    if (report.header_size == 0) {
        Say(words, noun);  // a host's picture of another format
        // The noun already ends in " image" or " icon", so " bitmap" must not follow it.
        kind = "";
    } else {
        // A 4-bit picture with compression 2 and a 40-byte header becomes "a 4-bit RLE4 bitmap",
        // and an 8-bit one starts with "an".
        Say(words, Article(report.bit_count), " ", report.bit_count, "-bit ");
        if (const std::string_view name = CompressionName(report.compression, report.header_size); !name.empty()) {
            Say(words, name);
        } else {
            // Without a name the number itself is said, as in "a 16-bit compression 9 bitmap".
            Say(words, "compression ", report.compression);
        }
    }
    // With all kinds asked for, the sentence about Bitmap2Txt's kinds would mislead, as the
    // picture was not refused for being outside them.
    if ((report.flags & HOLVANE_DRAW_ALL_KINDS) != 0) {
        Say(words, kind, ", a kind that is not drawn");
    } else {
        Say(words, kind, ", not drawn: only Bitmap2Txt's kinds are (8-bit uncompressed or RLE8, and 24-bit uncompressed)");
    }
}

void InvalidArgument(Words& words, const holvane_draw_report& report) {
    constexpr std::uint32_t kMaxSide = HOLVANE_MAX_SIDE;
    switch (report.invalid_field) {
        case HOLVANE_FIELD_FLAGS: {
            // Unknown bits are reported first. If there are none, the flags are known ones that
            // clash with the format, and the other wording is used.
            const std::uint32_t unknown = report.flags & ~kKnownFlags;
            if (unknown != 0) {
                Say(words, "flags has bits that are not known (", Hex{unknown}, "; known: ", Hex{HOLVANE_DRAW_INVERT},
                    " invert, ", Hex{HOLVANE_DRAW_ALL_KINDS}, " all kinds, ", Hex{HOLVANE_DRAW_FILL}, " fill, ",
                    Hex{HOLVANE_DRAW_BLOCKS}, " blocks)");
            } else {
                Say(words, "fill and blocks need a colour format (ANSI or HTML), not plain text");
            }
            return;
        }
        case HOLVANE_FIELD_LINE_END:
            Say(words, "line_end must be ", HOLVANE_LINE_END_NATIVE, " (native), ", HOLVANE_LINE_END_LF, " (LF) or ",
                HOLVANE_LINE_END_CRLF, " (CR LF)");
            return;
        case HOLVANE_FIELD_WIDTH: Say(words, "width must be from 0 (not given) to ", kMaxSide); return;
        case HOLVANE_FIELD_HEIGHT: Say(words, "height must be from 0 (not given) to ", kMaxSide); return;
        case HOLVANE_FIELD_MAX_WIDTH: Say(words, "max_width must be from 0 (none) to ", kMaxSide); return;
        case HOLVANE_FIELD_MAX_HEIGHT: Say(words, "max_height must be from 0 (none) to ", kMaxSide); return;
        case HOLVANE_FIELD_FORMAT:
            Say(words, "format must be ", HOLVANE_FORMAT_TEXT, " (text), ", HOLVANE_FORMAT_ANSI, " (ANSI) or ",
                HOLVANE_FORMAT_HTML, " (HTML)");
            return;
        case HOLVANE_FIELD_COLOR_DEPTH: Say(words, "color_depth must be 4, 8 or 24 (0: 24)"); return;
        case HOLVANE_FIELD_RAMP:
            Say(words, "ramp must be ", HOLVANE_MIN_RAMP, " to ", HOLVANE_MAX_RAMP,
                " characters of UTF-8, none of them a control character");
            return;
        case HOLVANE_FIELD_PIXELS_WIDTH: Say(words, "the pixels' width must be from 0 to ", kMaxSide); return;
        case HOLVANE_FIELD_PIXELS_HEIGHT: Say(words, "the pixels' height must be from 0 to ", kMaxSide); return;
        case HOLVANE_FIELD_PIXELS_FORMAT:
            Say(words, "the pixels' format must be from ", HOLVANE_PIXELS_GRAY, " to ", HOLVANE_PIXELS_BGRA,
                " (grey, grey and alpha, RGB, RGBA, BGR, BGRA)");
            return;
        case HOLVANE_FIELD_POINTER:
        // Shares the pointer's words, so a new field needs its own case above or it will be
        // described as a null pointer.
        default: Say(words, "a pointer that may not be null is null"); return;
    }
}

void TooLarge(Words& words, const holvane_draw_report& report) {
    // The bytes are worded as "could take up to" because CheckTextLimits works them out from the
    // most a cell may need, while the characters are an exact product, as in 200 x 50 = 10000.
    if (report.limit_in_bytes != 0) {
        Say(words, "the text of ", report.text_width, " x ", report.text_height, " characters could take up to ",
            report.text_bytes, " bytes, more than the limit of ", report.limit);
    } else {
        Say(words, "the text would be ", report.text_width, " x ", report.text_height, " = ", report.text_characters,
            " characters, more than the limit of ", report.limit);
    }
}

// The bit counts listed as the parser knows them.
void BadBitCount(Words& words, const holvane_draw_report& report) {
    Say(words, "bit count ", report.bit_count, " is not one a BMP may have (");
    // Empty before the first number, then ", ", so the list has no comma at either end.
    std::string_view separator;
    for (std::uint32_t bits = 0; bits <= 32; ++bits) {
        // Asks the parser's own test under the report's flags, so the list changes with it and
        // with the kinds asked for. Counts above 32 would not be listed, even if the parser came
        // to know them.
        if (IsKnownBitCount(bits, (report.flags & HOLVANE_DRAW_ALL_KINDS) != 0)) {
            Say(words, separator, bits);
            separator = ", ";
        }
    }
    Say(words, ")");
}

void Describe(Words& words, const holvane_draw_report& report) {
    switch (report.result) {
        case HOLVANE_TEXT_WRITTEN: Say(words, "drawn"); return;
        case HOLVANE_NOT_DRAWN: NotDrawn(words, report); return;
        case HOLVANE_BITMAP_NOT_OPENED: Say(words, "cannot be read"); return;
        case HOLVANE_BITMAP_MALFORMED: Say(words, "malformed or truncated bitmap"); return;
        case HOLVANE_TEXT_NOT_WRITTEN:
            // A failure on the text's side without a system error is taken to mean that the text
            // and the bitmap are the same file. Whoever fills in the report must therefore set
            // `system_error` for other failures on that side.
            Say(words, report.failed_side == HOLVANE_SIDE_TEXT && report.system_error == 0
                           ? "the text would be written over the bitmap itself"
                           : "the text cannot be written");
            return;
        case HOLVANE_NOT_A_BMP: NotABitmap(words, report); return;
        case HOLVANE_BAD_BIT_COUNT: BadBitCount(words, report); return;
        case HOLVANE_NO_MEMORY: Say(words, "out of memory"); return;
        case HOLVANE_MODULE_REFUSED: Say(words, "the host's framework refused the module, so nothing was converted"); return;
        case HOLVANE_CALLBACK_FAILED:
            // The side tells the two callbacks apart; any side other than the text's is worded as
            // the read callback.
            Say(words, report.failed_side == HOLVANE_SIDE_TEXT ? "the write callback answered failure"
                                                               : "the read callback answered failure");
            return;
        case HOLVANE_INVALID_ARGUMENT: InvalidArgument(words, report); return;
        case HOLVANE_TEXT_TOO_LARGE: TooLarge(words, report); return;
        // A new result code needs a case above, or it is described here by its number.
        default: Say(words, report.result, " is not a result of the library"); return;
    }
}

}  // namespace

// Returns the sentence's length without the final zero, not the number of characters copied. A
// caller can pass size 0 to learn it, in which case `buffer` is not touched, then call again with
// one byte more than that.
std::size_t DescribeReport(const holvane_draw_report* report, char* buffer, std::size_t size) {
    Words words;
    if (report == nullptr) {
        Say(words, "a pointer that may not be null is null");
    } else {
        // A report shorter than ours is read as far as it goes.
        holvane_draw_report full{};
        // The caller must set `size` to the bytes its report really has. Fields beyond a shorter
        // report stay zero, and what a longer one has past ours is ignored.
        std::memcpy(&full, report, std::min(report->size, sizeof full));
        Describe(words, full);
    }
    if (size > 0) {
        // One byte is kept for the final zero: with size 5, "drawn" is copied as "draw" and 5 is
        // returned.
        const std::size_t copied = std::min(words.length, size - 1);
        std::memcpy(buffer, words.text, copied);
        buffer[copied] = '\0';
    }
    return words.length;
}

// Answers HOLVANE_HINT_CONVERT in two cases only: a file of a listed other format, or a bitmap
// refused for its kind while all kinds were not asked for. Other results give no hint.
std::uint32_t HintFor(const holvane_draw_report& report) {
    if (report.result == HOLVANE_NOT_A_BMP) {
        switch (static_cast<FileFormat>(report.file_format)) {
            case FileFormat::kPng: case FileFormat::kJpeg: case FileFormat::kGif: case FileFormat::kWebp:
            case FileFormat::kTiff: case FileFormat::kIco: case FileFormat::kPbm: case FileFormat::kPgm:
            case FileFormat::kPpm:
                return HOLVANE_HINT_CONVERT;
            default:
                return HOLVANE_HINT_NONE;  // QOI: no converter of Debian's reads it
        }
    }
    if (report.result != HOLVANE_NOT_DRAWN || (report.flags & HOLVANE_DRAW_ALL_KINDS) != 0) {
        return HOLVANE_HINT_NONE;  // what is not drawn then, no converter reads either
    }
    // Refused only for being beyond Bitmap2Txt's kinds, and of a kind that
    // converters read: the standard headers, bit counts and compressions.
    const std::uint32_t header = report.header_size;
    const bool standardHeader = header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
                                header == 108 || header == 124;
    // The standard headers without 12 and 64, the OS/2 ones: with 64, compression 3 means Huffman
    // 1D, so it must not count as bit fields.
    const bool windowsHeader = header == 40 || header == 52 || header == 56 || header == 108 || header == 124;
    const std::uint32_t bits = report.bit_count;
    const std::uint32_t compression = report.compression;
    const bool uncompressed = compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool rle4 = compression == 2 && bits == 4;
    const bool bitFields = compression == 3 && windowsHeader && (bits == 16 || bits == 32);
    // A 16-bit picture with compression 3 gets the hint with a 40-byte header but not with a
    // 64-byte one. A header size outside the list gets none, whatever its bits and compression.
    return standardHeader && (uncompressed || rle4 || bitFields) ? HOLVANE_HINT_CONVERT : HOLVANE_HINT_NONE;
}

}  // namespace holvane
