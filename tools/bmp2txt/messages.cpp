#include "messages.h"

#include <algorithm>

#include "holvane/results.h"
#include "platform.h"
#include "holvane_version.h"
#include "utf8_to_utf16.h"

namespace bmp2txt {
namespace {

#if defined(_WIN32)
// The backslash is the path separator, and no file name holds a control
// character, so a name's backslashes stay as they are; commands to copy are
// for cmd and PowerShell, where ImageMagick is "magick" ("convert" is a
// Windows tool of its own).
constexpr bool kDoubleBackslashes = false;
constexpr std::string_view kImageMagick = "magick";
#else
constexpr bool kDoubleBackslashes = true;
constexpr std::string_view kImageMagick = "convert";
#endif

constexpr std::string_view kUsage =
    "usage: bmp2txt [OPTION...] [-o OUTPUT | -O DIR] [FILE...]\n"
    "Try 'bmp2txt --help' for more.\n";

void AppendOctal(std::string& out, unsigned char byte) {
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

std::string Quoted(const HostString& name) { return QuoteName(platform::NameForMessage(name)); }

bool IsControl(char32_t code) { return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0); }

// The same name as a shell word, for a command to copy: it must name that
// very file when pasted.
std::string ShellWord(const HostString& name) {
#if defined(_WIN32)
    std::string word(1, '"');  // no Windows file name holds a double quote
    word += EscapeName(platform::NameForMessage(name));
    word += '"';
    return word;
#else
    // Printable text between single quotes, as it is (a backslash there is
    // a backslash); control characters and bytes that are not UTF-8 as
    // $'\ooo', as `ls --quoting-style=shell-escape` writes them. A name
    // that starts with '-' gets "./", or the program would take it for an
    // option.
    const std::string bytes = platform::NameForMessage(name);
    std::string word = bytes.size() > 1 && bytes[0] == '-' ? "'./" : "'";
    bool quoted = true;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = holvane::tools::DecodeUtf8(std::string_view(bytes).substr(i), code);
        const bool plain = length != 0 && !IsControl(code);
        if (plain != quoted) {
            word += plain ? "'" : "'$'";
            quoted = plain;
        } else if (!plain) {
            word += "$'";
        }
        if (!plain) {
            AppendOctal(word, static_cast<unsigned char>(bytes[i]));
            word += '\'';
            i += 1;
            continue;
        }
        for (std::size_t k = 0; k < length; ++k) {
            word += bytes[i + k] == '\'' ? std::string("'\\''") : std::string(1, bytes[i + k]);
        }
        i += length;
    }
    return quoted ? word + "'" : word;
#endif
}

std::string CompressionName(const holvane_draw_report& report) {
    const std::uint32_t info = report.header_size;
    const bool os2 = info >= 16 && info <= 64 && info != 40 && info != 52 && info != 56;
    switch (report.compression) {
        case 0: return "uncompressed";
        case 1: return "RLE8";
        case 2: return "RLE4";
        case 3: return os2 ? "Huffman 1D" : "BI_BITFIELDS";
        case 4: return os2 ? "RLE24" : "JPEG";
        case 5: return "PNG";
        case 6: return "BI_ALPHABITFIELDS";
        case 11: return "CMYK";
        case 12: return "CMYK RLE8";
        case 13: return "CMYK RLE4";
        default: return "compression " + std::to_string(report.compression);
    }
}

// "a" or "an" before a number said in English (8, 11, 18, 80 to 89).
std::string Article(std::uint32_t number) {
    const std::string digits = std::to_string(number);
    const bool teen = (digits.size() == 2 || digits.size() == 5) && (digits.starts_with("11") || digits.starts_with("18"));
    const bool vowel = digits[0] == '8' || teen;
    return vowel ? "an" : "a";
}

// A command that turns the input into a bitmap bmp2txt draws, without leaving a file.
std::string ConvertHint(const Job& job) {
    return std::string(kImageMagick) + " " + ShellWord(job.input) + " -type TrueColor BMP3:- | bmp2txt -";
}

std::string NotDrawn(const Job& job, const holvane_draw_report& report) {
    const std::string found = report.header_size != 0
                                  ? Article(report.bit_count) + " " + std::to_string(report.bit_count) + "-bit " +
                                        CompressionName(report) + " bitmap"
                                  : "a kind of bitmap";
    return found + ", not drawn (only 8-bit, uncompressed or RLE8, and uncompressed 24-bit are); try: " + ConvertHint(job);
}

bool Starts(const holvane_draw_report& report, std::string_view prefix, std::size_t at = 0) {
    return report.head_length >= at + prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), report.head + at,
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// What a file that is not a BMP is, by its first bytes; empty when unknown.
std::string_view SignatureName(const holvane_draw_report& report) {
    using namespace std::string_view_literals;
    if (report.head_length == 0) {
        return "an empty file";
    }
    const bool netpbm = report.head_length >= 3 && report.head[0] == 'P' &&
                        (report.head[2] == ' ' || report.head[2] == '\n' || report.head[2] == '\r' ||
                         report.head[2] == '\t' || report.head[2] == '#');
    if (netpbm && (report.head[1] == '1' || report.head[1] == '4')) return "a PBM image";
    if (netpbm && (report.head[1] == '2' || report.head[1] == '5')) return "a PGM image";
    if (netpbm && (report.head[1] == '3' || report.head[1] == '6')) return "a PPM image";
    if (Starts(report, "\x89PNG\r\n\x1a\n"sv)) return "a PNG image";
    if (Starts(report, "\xff\xd8\xff"sv)) return "a JPEG image";
    if (Starts(report, "GIF87a"sv) || Starts(report, "GIF89a"sv)) return "a GIF image";
    if (Starts(report, "RIFF"sv) && Starts(report, "WEBP"sv, 8)) return "a WebP image";
    if (Starts(report, "II*\0"sv) || Starts(report, "MM\0*"sv)) return "a TIFF image";
    if (Starts(report, "qoif"sv)) return "a QOI image";
    if (Starts(report, "\0\0\1\0"sv)) return "an ICO icon";
    return {};
}

std::string NotABitmap(const Job& job, const holvane_draw_report& report) {
    const std::string_view name = SignatureName(report);
    if (name.empty()) {
        return "not a BMP file (it does not start with \"BM\")";
    }
    if (report.head_length == 0) {
        return std::string(name) + ", not a BMP file";
    }
    return std::string(name) + ", not a BMP file; to draw it: " + ConvertHint(job);
}

std::string WhereTextWent(const Job& job) {
    return job.target == Target::kStandardOutput ? "standard output" : Quoted(job.output);
}

std::string Reason(const Job& job, const Outcome& outcome) {
    switch (outcome.result) {
        case HOLVANE_BITMAP_NOT_OPENED: return "cannot be read";
        case HOLVANE_BITMAP_MALFORMED: return "malformed or truncated bitmap";
        case HOLVANE_TEXT_NOT_WRITTEN:
            if (job.target == Target::kStandardOutput) {
                return "cannot write to standard output";
            }
            return "cannot write the text to " + WhereTextWent(job) + " (is the disk full?); it is left as it was";
        case HOLVANE_NOT_A_BMP: return NotABitmap(job, outcome.report);
        case HOLVANE_BAD_BIT_COUNT:
            return (outcome.report.header_size != 0 ? "bit count " + std::to_string(outcome.report.bit_count)
                                                    : std::string("the bit count")) +
                   " is not one a BMP may have (0, 1, 4, 8, 16, 24, 32)";
        case HOLVANE_NO_MEMORY: return "out of memory";
        case HOLVANE_NOT_DRAWN: return NotDrawn(job, outcome.report);
        default: return "the library gave an unexpected result, " + std::to_string(outcome.result);
    }
}

}  // namespace

std::string EscapeName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        char32_t code = 0;
        const std::size_t length = holvane::tools::DecodeUtf8(name.substr(i), code);
        const auto byte = static_cast<unsigned char>(name[i]);
        constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
        if (length == 0) {
            AppendOctal(out, byte);
            i += 1;
            continue;
        }
        if (code >= 7 && code <= 13) {
            out += '\\';
            out += kLetters[code - 7];
        } else if (code == '\\' && kDoubleBackslashes) {
            out += "\\\\";
        } else if (IsControl(code)) {
            for (std::size_t k = 0; k < length; ++k) {
                AppendOctal(out, static_cast<unsigned char>(name[i + k]));
            }
        } else {
            out.append(name.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string QuoteName(std::string_view name) {
    std::string quoted(1, '\'');
    quoted += EscapeName(name);
    quoted += '\'';
    return quoted;
}

int ExitStatusFor(int result) {
    switch (result) {
        case HOLVANE_TEXT_WRITTEN: return 0;
        case HOLVANE_NOT_DRAWN:
        case HOLVANE_BITMAP_NOT_OPENED:
        case HOLVANE_BITMAP_MALFORMED:
        case HOLVANE_TEXT_NOT_WRITTEN:
        case HOLVANE_NOT_A_BMP:
        case HOLVANE_BAD_BIT_COUNT:
        case HOLVANE_NO_MEMORY: return result;
        default: return kExitInternal;
    }
}

std::string DescribeFailure(const Job& job, const Outcome& outcome) {
    const std::string name = job.input == HostString(1, HostChar('-')) ? "standard input" : Quoted(job.input);
    return "bmp2txt: " + name + ": " + (outcome.reason.empty() ? Reason(job, outcome) : outcome.reason) + "\n";
}

std::string DescribeSecondOperand(const HostString& first, const HostString& second, const Outcome& outcome) {
    return "bmp2txt: " + Quoted(second) + ": " + outcome.reason + "; to write the text of " + Quoted(first) +
           " into it, use: bmp2txt " + ShellWord(first) + " -o " + ShellWord(second) + "\n";
}

std::string DescribeProgress(std::size_t done, std::size_t total, std::size_t failed) {
    std::string line = "bmp2txt: " + std::to_string(done) + " of " + std::to_string(total) + " files done";
    return failed == 0 ? line : line + ", " + std::to_string(failed) + " failed";
}

std::string UsageError(std::string_view error) { return "bmp2txt: " + std::string(error) + "\n" + std::string(kUsage); }

const std::string_view kHelp =
    "usage: bmp2txt [OPTION...] [FILE...]          text to standard output\n"
    "       bmp2txt [OPTION...] -o OUTPUT [FILE]    text to the file OUTPUT\n"
    "       bmp2txt [OPTION...] -O DIR FILE...      text of each to DIR/NAME.txt\n"
    "Draws Windows bitmaps (BMP) as character art: each character is the mean\n"
    "brightness of the pixels it covers, from \"#M@HX$%+/;:=-,. \" (darkest first).\n"
    "Every operand is an input; '-', or no operand, is standard input.\n"
    "\n"
    "  -o, --output=OUTPUT   write the text to OUTPUT (one input; '-': standard\n"
    "                        output)\n"
    "  -O, --output-dir=DIR  write each text to DIR/NAME.txt (NAME: the input's name\n"
    "                        without its last extension); DIR is made if missing\n"
    "  -j, --jobs=N          convert up to N inputs at a time (1 to 256; default 1)\n"
    "      --width=N         N characters wide; the height follows (a character\n"
    "                        cell is about twice as tall as wide)\n"
    "      --height=N        N lines; the width follows\n"
    "      --size=WxH        W characters wide and H lines\n"
    "      --fit             fit into the terminal: its columns, its rows less one\n"
    "      --original        one character per pixel\n"
    "      --invert          the ramp reversed, for light text on a dark background\n"
    "      --strict          draw only what Bitmap2Txt draws (8-bit, uncompressed or\n"
    "                        RLE8, and uncompressed 24-bit): 234 for other kinds\n"
    "  -h, --help            print this help\n"
    "      --version         print the version\n"
    "\n"
    "Without a size, a picture wider than the terminal that is standard output is\n"
    "fitted to its width; into a file, a pipe, -o or -O it is one character per\n"
    "pixel. An existing OUTPUT is replaced only by a whole, finished text; a failed\n"
    "run leaves every file as it was and no temporary file behind.\n"
    "\n"
    "Exit status: 0 all written; else that of the first input that failed:\n"
    "  1 not opened or read, 2 malformed, 3 text not written, 4 not a BMP, 5 bad bit\n"
    "  count, 6 out of memory, 234 kind not drawn; 64 usage error, 70 internal\n"
    "  error. See bmp2txt(1).\n";

const std::string_view kVersion = "bmp2txt (HolvaneBMP2TXT) " HOLVANE_VERSION "\n";

}  // namespace bmp2txt
