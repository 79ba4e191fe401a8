#include "messages.h"

#include "holvane/bmp2txt.h"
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
    "usage: bmp2txt [--invert] [-j N] [-o OUTPUT | -O DIR] [FILE...]\n"
    "Try 'bmp2txt --help' for more.\n";

void AppendOctal(std::string& out, unsigned char byte) {
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

std::string Quoted(const HostString& name) { return QuoteName(NameForMessage(name)); }

// The same name as a shell word, for a command to copy.
std::string ShellWord(const HostString& name) {
#if defined(_WIN32)
    std::string word(1, '"');  // no Windows file name holds a double quote
    word += EscapeName(NameForMessage(name));
    word += '"';
    return word;
#else
    std::string word = "'";
    for (char c : EscapeName(NameForMessage(name))) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
#endif
}

std::string CompressionName(const BitmapFacts& facts) {
    const bool os2 = facts.infoSize >= 16 && facts.infoSize <= 64 && facts.infoSize != 40 && facts.infoSize != 52 &&
                     facts.infoSize != 56;
    switch (facts.compression) {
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
        default: return "compression " + std::to_string(facts.compression);
    }
}

std::string NotDrawn(const Job& job, const BitmapFacts& facts) {
    const std::string found = facts.known ? "a " + std::to_string(facts.bitCount) + "-bit " + CompressionName(facts) + " bitmap"
                                          : "a kind of bitmap";
    return found + ", not drawn (only 8-bit, uncompressed or RLE8, and uncompressed 24-bit are); try: " +
           std::string(kImageMagick) + " " + ShellWord(job.input) + " -type TrueColor BMP3:out.bmp";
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
        case HOLVANE_NOT_A_BMP: return "not a BMP file (it does not start with \"BM\")";
        case HOLVANE_BAD_BIT_COUNT:
            return (outcome.facts.known ? "bit count " + std::to_string(outcome.facts.bitCount) : std::string("the bit count")) +
                   " is not one a BMP may have (0, 1, 4, 8, 16, 24, 32)";
        case HOLVANE_NO_MEMORY: return "out of memory";
        case HOLVANE_MODULE_REFUSED: return "the framework refused the bmp2txt module; nothing can be converted";
        case HOLVANE_NOT_DRAWN: return NotDrawn(job, outcome.facts);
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
        } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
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
        case HOLVANE_NO_MEMORY:
        case HOLVANE_MODULE_REFUSED: return result;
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

std::string UsageError(std::string_view error) { return "bmp2txt: " + std::string(error) + "\n" + std::string(kUsage); }

const std::string_view kHelp =
    "usage: bmp2txt [--invert] [-j N] [FILE...]          text to standard output\n"
    "       bmp2txt [--invert] -o OUTPUT [FILE]          text to the file OUTPUT\n"
    "       bmp2txt [--invert] [-j N] -O DIR FILE...     text of each to DIR/NAME.txt\n"
    "Draws Windows bitmaps (8-bit, uncompressed or RLE8, and 24-bit) as character art,\n"
    "one character per pixel from \"#M@HX$%+/;:=-,. \" (darkest first), one line per row.\n"
    "Every operand is an input; '-', or no operand, is standard input.\n"
    "\n"
    "  -o, --output=OUTPUT      write the text to OUTPUT (one input; '-' is standard output)\n"
    "  -O, --output-dir=DIR     write each text to DIR/NAME.txt (NAME: the input's file name\n"
    "                           without its last extension)\n"
    "  -j, --jobs=N             convert up to N inputs at a time (1 to 256; default 1);\n"
    "                           standard output still gets them in order\n"
    "      --invert             swap each ramp character with its mirror (# with space, ...)\n"
    "  -h, --help               print this help\n"
    "      --version            print the version\n"
    "\n"
    "An existing OUTPUT is replaced only by a whole, finished text; a failed run leaves\n"
    "every file as it was and no temporary file behind.\n"
    "\n"
    "Exit status: 0 all written; else that of the first input that failed:\n"
    "  1 not opened or read, 2 malformed, 3 text not written, 4 not a BMP, 5 bad bit\n"
    "  count, 6 out of memory, 8 module refused, 234 kind not drawn; 64 usage error,\n"
    "  70 internal error. See bmp2txt(1).\n";

const std::string_view kVersion = "bmp2txt (HolvaneBMP2TXT) " HOLVANE_VERSION "\n";

}  // namespace bmp2txt
