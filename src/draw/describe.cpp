// A report put into words: the one place that says what a file is, why it
// was not drawn, and which argument is wrong. Every host prints this.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "convert/file_format.h"
#include "draw/describe.h"

namespace holvane {
namespace {

// A sentence built in a fixed buffer: describing allocates nothing.
struct Words {
    char text[512] = {};
    std::size_t length = 0;
};

[[gnu::format(printf, 2, 3)]] void Say(Words& words, const char* format, ...) {
    if (words.length >= sizeof words.text - 1) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    const int wrote = std::vsnprintf(words.text + words.length, sizeof words.text - words.length, format, arguments);
    va_end(arguments);
    if (wrote > 0) {
        words.length = std::min(words.length + static_cast<std::size_t>(wrote), sizeof words.text - 1);
    }
}

// OS/2 2.x headers (16 to 64 bytes, but for Windows' 40, 52 and 56) give
// compressions 3 and 4 other meanings.
bool IsOs2Header(std::uint32_t size) { return size == 12 || (size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56); }

const char* CompressionName(std::uint32_t compression, std::uint32_t headerSize, char (&other)[32]) {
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
        default:
            std::snprintf(other, sizeof other, "compression %" PRIu32, compression);
            return other;
    }
}

// "a" or "an" before a number said in English (8, 11, 18, 80 to 89, 800...).
const char* Article(std::uint32_t number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%" PRIu32, number);
    const std::size_t length = std::strlen(digits);
    const bool teen = (length == 2 || length == 5) && (std::strncmp(digits, "11", 2) == 0 || std::strncmp(digits, "18", 2) == 0);
    return digits[0] == '8' || teen ? "an" : "a";
}

const char* Noun(FileFormat format) {
    switch (format) {
        case FileFormat::kIco: return "an ICO icon";
        case FileFormat::kPng: return "a PNG image";
        case FileFormat::kJpeg: return "a JPEG image";
        case FileFormat::kGif: return "a GIF image";
        case FileFormat::kWebp: return "a WebP image";
        case FileFormat::kTiff: return "a TIFF image";
        case FileFormat::kQoi: return "a QOI image";
        case FileFormat::kPbm: return "a PBM image";
        case FileFormat::kPgm: return "a PGM image";
        case FileFormat::kPpm: return "a PPM image";
        default: return nullptr;
    }
}

void NotABitmap(Words& words, const holvane_draw_report& report) {
    const auto format = static_cast<FileFormat>(report.file_format);
    if (format == FileFormat::kEmpty) {
        Say(words, "an empty file, not a BMP file");
    } else if (const char* noun = Noun(format)) {
        Say(words, "%s, not a BMP file", noun);
    } else {
        Say(words, "not a BMP file: it does not start with \"BM\"");
    }
}

void NotDrawn(Words& words, const holvane_draw_report& report) {
    const char* noun = Noun(static_cast<FileFormat>(report.file_format));
    if (report.header_size == 0 && noun == nullptr) {
        Say(words, "a kind of picture that is not drawn");
        return;
    }
    char other[32];
    if (report.header_size == 0) {
        Say(words, "%s", noun);  // a host's picture of another format
    } else {
        Say(words, "%s %" PRIu32 "-bit %s bitmap", Article(report.bit_count), report.bit_count,
            CompressionName(report.compression, report.header_size, other));
    }
    if ((report.flags & HOLVANE_DRAW_ALL_KINDS) != 0) {
        Say(words, ", a kind that is not drawn");
    } else {
        Say(words, ", not drawn: only Bitmap2Txt's kinds are (8-bit uncompressed or RLE8, and 24-bit uncompressed)");
    }
}

void InvalidArgument(Words& words, const holvane_draw_report& report) {
    const unsigned long maxSide = HOLVANE_MAX_SIDE;
    switch (report.invalid_field) {
        case HOLVANE_FIELD_FLAGS: {
            const std::uint32_t unknown =
                report.flags & ~(HOLVANE_DRAW_INVERT | HOLVANE_DRAW_ALL_KINDS | HOLVANE_DRAW_FILL | HOLVANE_DRAW_BLOCKS);
            if (unknown != 0) {
                Say(words, "flags has bits that are not known (0x%" PRIx32 "; known: 0x1 invert, 0x2 all kinds, 0x4 fill, 0x8 blocks)", unknown);
            } else {
                Say(words, "fill and blocks need a colour format (ANSI or HTML), not plain text");
            }
            return;
        }
        case HOLVANE_FIELD_LINE_END: Say(words, "line_end must be 0 (native), 1 (LF) or 2 (CR LF)"); return;
        case HOLVANE_FIELD_WIDTH: Say(words, "width must be from 0 (not given) to %lu", maxSide); return;
        case HOLVANE_FIELD_HEIGHT: Say(words, "height must be from 0 (not given) to %lu", maxSide); return;
        case HOLVANE_FIELD_MAX_WIDTH: Say(words, "max_width must be from 0 (none) to %lu", maxSide); return;
        case HOLVANE_FIELD_MAX_HEIGHT: Say(words, "max_height must be from 0 (none) to %lu", maxSide); return;
        case HOLVANE_FIELD_FORMAT: Say(words, "format must be 0 (text), 1 (ANSI) or 2 (HTML)"); return;
        case HOLVANE_FIELD_COLOR_DEPTH: Say(words, "color_depth must be 4, 8 or 24 (0: 24)"); return;
        case HOLVANE_FIELD_RAMP:
            Say(words, "ramp must be %d to %d characters of UTF-8, none of them a control character", HOLVANE_MIN_RAMP,
                HOLVANE_MAX_RAMP);
            return;
        case HOLVANE_FIELD_PIXELS_WIDTH: Say(words, "the pixels' width must be from 0 to %lu", maxSide); return;
        case HOLVANE_FIELD_PIXELS_HEIGHT: Say(words, "the pixels' height must be from 0 to %lu", maxSide); return;
        case HOLVANE_FIELD_PIXELS_FORMAT:
            Say(words, "the pixels' format must be from 1 to 6 (grey, grey and alpha, RGB, RGBA, BGR, BGRA)");
            return;
        case HOLVANE_FIELD_POINTER:
        default: Say(words, "a pointer that may not be null is null"); return;
    }
}

void TooLarge(Words& words, const holvane_draw_report& report) {
    if (report.limit_in_bytes != 0) {
        Say(words, "the text of %" PRIu32 " x %" PRIu32 " characters could take up to %" PRIu64
                   " bytes, more than the limit of %" PRIu64,
            report.text_width, report.text_height, report.text_bytes, report.limit);
    } else {
        Say(words, "the text would be %" PRIu32 " x %" PRIu32 " = %" PRIu64 " characters, more than the limit of %" PRIu64,
            report.text_width, report.text_height, report.text_characters, report.limit);
    }
}

void Describe(Words& words, const holvane_draw_report& report) {
    switch (report.result) {
        case HOLVANE_TEXT_WRITTEN: Say(words, "drawn"); return;
        case HOLVANE_NOT_DRAWN: NotDrawn(words, report); return;
        case HOLVANE_BITMAP_NOT_OPENED: Say(words, "cannot be read"); return;
        case HOLVANE_BITMAP_MALFORMED: Say(words, "malformed or truncated bitmap"); return;
        case HOLVANE_TEXT_NOT_WRITTEN:
            Say(words, report.failed_side == HOLVANE_SIDE_TEXT && report.system_error == 0
                           ? "the text would be written over the bitmap itself"
                           : "the text cannot be written");
            return;
        case HOLVANE_NOT_A_BMP: NotABitmap(words, report); return;
        case HOLVANE_BAD_BIT_COUNT:
            Say(words, "bit count %" PRIu32 " is not one a BMP may have (%s)", report.bit_count,
                (report.flags & HOLVANE_DRAW_ALL_KINDS) != 0 ? "0, 1, 2, 4, 8, 16, 24, 32" : "0, 1, 4, 8, 16, 24, 32");
            return;
        case HOLVANE_NO_MEMORY: Say(words, "out of memory"); return;
        case HOLVANE_MODULE_REFUSED: Say(words, "the host's framework refused the module, so nothing was converted"); return;
        case HOLVANE_CALLBACK_FAILED:
            Say(words, report.failed_side == HOLVANE_SIDE_TEXT ? "the write callback answered failure"
                                                               : "the read callback answered failure");
            return;
        case HOLVANE_INVALID_ARGUMENT: InvalidArgument(words, report); return;
        case HOLVANE_TEXT_TOO_LARGE: TooLarge(words, report); return;
        default: Say(words, "%" PRId32 " is not a result of the library", report.result); return;
    }
}

}  // namespace

std::size_t DescribeReport(const holvane_draw_report* report, char* buffer, std::size_t size) {
    Words words;
    if (report == nullptr) {
        Say(words, "a pointer that may not be null is null");
    } else {
        // A report shorter than ours is read as far as it goes.
        holvane_draw_report full{};
        std::memcpy(&full, report, std::min(report->size, sizeof full));
        Describe(words, full);
    }
    if (size > 0) {
        const std::size_t copied = std::min(words.length, size - 1);
        std::memcpy(buffer, words.text, copied);
        buffer[copied] = '\0';
    }
    return words.length;
}

}  // namespace holvane

namespace holvane {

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
    const bool windowsHeader = header == 40 || header == 52 || header == 56 || header == 108 || header == 124;
    const std::uint32_t bits = report.bit_count;
    const std::uint32_t compression = report.compression;
    const bool uncompressed = compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool rle4 = compression == 2 && bits == 4;
    const bool bitFields = compression == 3 && windowsHeader && (bits == 16 || bits == 32);
    return standardHeader && (uncompressed || rle4 || bitFields) ? HOLVANE_HINT_CONVERT : HOLVANE_HINT_NONE;
}

}  // namespace holvane
