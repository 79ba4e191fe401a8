/*
 * Turns what happened into the words the program prints: failure lines, progress, usage, help,
 * version and the exit status. A failure goes through ReasonWords, which picks the host's own
 * sentence or, when the host has no reason of its own, asks the library to describe its report.
 * Names take one of two paths: EscapeName and QuoteName make them readable on one line, while
 * CommandWord makes them exact for a shell, or on Windows may give up. Nothing is printed here and
 * no state is kept; the functions return strings, and those for whole messages end in a newline,
 * except the progress line.
 */
#include "messages.h"

#include <algorithm>
#include <optional>

#include "decoders.h"
#include "holvane/results.h"
#include "holvane/utf8.h"
#include "platform.h"
#include "holvane_version.h"

namespace bmp2txt {
namespace {

#if defined(_WIN32)
// The backslash is the path separator, and no file name holds a control
// character, so a name's backslashes stay as they are; commands to copy are
// for cmd and PowerShell, where ImageMagick is "magick" ("convert" is a
// Windows tool of its own). PowerShell has no '<': a file to convert is
// ImageMagick's own argument.
constexpr bool kDoubleBackslashes = false;
constexpr std::string_view kImageMagick = "magick";
constexpr bool kRedirectsInput = false;
constexpr std::string_view kNotAFile = "not a regular file or a pipe";
// HelpText puts this straight after "auto (the", so it has to continue that sentence, keep the
// 24-column indent and end with a newline. The same holds for the other platform's wording.
constexpr std::string_view kColorWhen =
    "                        default): on a console that takes colour escapes,\n"
    "                        unless NO_COLOR is set\n";
constexpr std::string_view kColorDepth =
    "      --color-depth=N   bits of colour: 4, 8 or 24 (default: 24 on such a\n"
    "                        console, else 24 if COLORTERM is truecolor or 24bit, 8\n"
    "                        if TERM has 256color, or 4)\n";
#else
// A POSIX name may hold a real backslash, so it is doubled to tell it from an escape: a backslash
// followed by t prints as \\t, a tab as \t.
constexpr bool kDoubleBackslashes = true;
constexpr std::string_view kImageMagick = "convert";
constexpr bool kRedirectsInput = true;
constexpr std::string_view kNotAFile = "not a regular file, a pipe or a FIFO";
constexpr std::string_view kColorWhen =
    "                        default): on a terminal, unless NO_COLOR is set and not\n"
    "                        empty, or TERM is unset or dumb\n";
constexpr std::string_view kColorDepth =
    "      --color-depth=N   bits of colour: 4, 8 or 24 (default: 24 if COLORTERM is\n"
    "                        truecolor or 24bit, else 8 if TERM has 256color, or 4)\n";
#endif

const HostString kStandardStream(1, HostChar('-'));

// Ends with its own newline, so UsageError adds none after it.
constexpr std::string_view kUsage =
    "usage: bmp2txt [OPTION...] [-o OUTPUT | -O DIR] [FILE...]\n"
    "Try 'bmp2txt --help' for more.\n";

// Three digits are written even for small values, so a digit that follows in the name cannot be
// read as part of the escape. Byte 27 gives 0, 3 and 3, hence \033; byte 255 gives \377. The
// parameter is unsigned so that the shift cannot see a negative value.
void AppendOctal(std::string& out, unsigned char byte) {
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// The form for reading in a message; a command to copy needs CommandWord instead.
std::string Quoted(const HostString& name) { return QuoteName(platform::NameForMessage(name)); }

#if defined(_WIN32)
// The name as one word that cmd and PowerShell both hand over as it is, for
// a command to copy: it names that very file to ImageMagick and to bmp2txt;
// nothing when no word can. Both shells take double quotes, inside which
// cmd still expands %NAME%, and PowerShell $NAME and ` escapes, and ends at
// its typographic quotes too. ImageMagick takes a trailing [...] for frames
// or a crop, and a leading -, + for an option, @ for a list of names, ~ for
// a home folder.
std::optional<std::string> CommandWord(const HostString& name) {
    const std::string bytes = platform::NameForMessage(name);
    constexpr std::string_view kTypographicQuotes[] = {"\u201C", "\u201D", "\u201E"};
    // Comparing with the escaped form rejects control characters and bytes that are not UTF-8;
    // backslashes pass, because they are not doubled on this platform. A single % is accepted
    // since cmd expands only a pair: 50%.bmp is quotable, %TEMP%.bmp is not.
    const bool quotable = EscapeName(bytes) == bytes && bytes.find_first_of("\"$`") == std::string::npos &&
                          std::count(bytes.begin(), bytes.end(), '%') < 2 && !bytes.ends_with(']') &&
                          std::none_of(std::begin(kTypographicQuotes), std::end(kTypographicQuotes),
                                       [&](std::string_view quote) { return bytes.find(quote) != std::string::npos; });
    if (!quotable) {
        return std::nullopt;
    }
    const bool leading = !bytes.empty() && std::string_view("-+@~").find(bytes[0]) != std::string_view::npos;
    std::string word = leading ? "\".\\" : "\"";
    word += bytes;
    word += '"';
    return word;
}
#else
// The name as a shell word, for a command to copy: it names that very file
// when pasted. Printable text between single quotes, as it is (a backslash
// there is a backslash); control characters and bytes that are not UTF-8 as
// $'\ooo', as `ls --quoting-style=shell-escape` writes them. A name that
// starts with '-' gets "./", or a program would take it for an option.
std::optional<std::string> CommandWord(const HostString& name) {
    const std::string bytes = platform::NameForMessage(name);
    // A lone "-" keeps its form, because bmp2txt reads it as the standard stream, whereas "./-"
    // would name a file.
    std::string word = bytes.size() > 1 && bytes[0] == '-' ? "'./" : "'";
    // True while an ordinary '...' section is open. False means that the last section was a $'...'
    // which is already closed, so the next one has to be opened afresh.
    bool quoted = true;
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t code = 0;
        const std::size_t length = holvane_utf8_decode(bytes.data() + i, bytes.size() - i, &code);
        const bool plain = length != 0 && !holvane_utf8_is_control(code);
        // Crossing between the two kinds of section: going to plain text only opens a quote,
        // leaving it closes the quote and opens $'. The name a, tab, b thus becomes 'a'$'\011''b'.
        if (plain != quoted) {
            word += plain ? "'" : "'$'";
            quoted = plain;
        } else if (!plain) {
            // The previous escaped byte closed its own section, so another one in a row opens a
            // new one.
            word += "$'";
        }
        if (!plain) {
            // One byte is taken at a time, even from a longer control character: its remaining
            // bytes do not decode by themselves and come through here in turn.
            AppendOctal(word, static_cast<unsigned char>(bytes[i]));
            word += '\'';
            i += 1;
            continue;
        }
        for (std::size_t k = 0; k < length; ++k) {
            // Nothing can be escaped inside single quotes, so an apostrophe closes them, adds \'
            // and opens them again: it's becomes 'it'\''s'. Testing byte by byte is sound, as no
            // byte of a multi-byte UTF-8 character equals an apostrophe.
            word += bytes[i + k] == '\'' ? std::string("'\\''") : std::string(1, bytes[i + k]);
        }
        i += length;
    }
    // A name that ended in an escaped byte has no open quote left to close. An empty name yields
    // ''.
    return quoted ? word + "'" : word;
}
#endif

// Running out of descriptors gets the same fixed words on both platforms; other errors keep the
// system's text.
std::string SystemWords(SystemError error) {
    return platform::IsTooManyOpenFiles(error) ? "too many open files" : platform::ErrorText(error);
}

// ": what the system said", after a reason the system gave an error for.
std::string Because(SystemError error) { return error != 0 ? ": " + SystemWords(error) : std::string(); }

// A picture that would have to be held whole, past what bmp2txt holds.
std::string TooLargeToHold(const Outcome& outcome) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    std::string words = "too large to hold whole";
    // Zero means that no size was worked out, so there is no figure to print and the detail says
    // it all.
    if (outcome.needed == 0) {
        return words + ": " + outcome.detail;  // the decoder's own limit, in its words
    }
    // The need is rounded up and the limit down, so a picture barely over the limit never shows
    // two equal figures. A need of 1048577 bytes, one over a MiB, prints as 2 MiB.
    return words + " (" + outcome.detail + "): " + std::to_string((outcome.needed + kMiB - 1) / kMiB) +
           " MiB, more than the " + std::to_string(decoders::kMostHeldWhole / kMiB) + " MiB bmp2txt holds at once";
}

// Kept apart from ReasonWords because DescribeFolderFailure uses it without the "cannot write the
// text to" opening.
constexpr std::string_view kLinkNotFollowed =
    "a symbolic link of another user in a sticky, world-writable folder; not followed";

// The host's own reason in words; `output` is where the text was to go.
std::string ReasonWords(const Outcome& outcome, const HostString& output) {
    // Built for every reason, though only those about the output use it. Callers without an output
    // pass an empty name, so they must not bring a reason that starts with these words.
    const std::string to = "cannot write the text to " + Quoted(output);
    // There is no default, so that a compiler which checks switches over enums can point out a
    // Reason without a case.
    switch (outcome.reason) {
        case Reason::kNone: break;
        case Reason::kCannotOpen: return "cannot open" + Because(outcome.error);
        case Reason::kCannotRead: return "cannot read" + Because(outcome.error);
        case Reason::kCannotHoldStream: return "cannot hold the bitmap read from a pipe" + Because(outcome.error);
        case Reason::kIsDirectory: return "is a directory";
        case Reason::kStandardInputIsDirectory: return "standard input is a directory";
        case Reason::kNotAFile: return std::string(kNotAFile);
        case Reason::kDeviceOrPipe: return "a device or a named pipe, not a file; not opened";
        case Reason::kNoSuchFile: return "no such file";
        // This host reason also reads the library's report, so file_format has to be filled in
        // along with the detail.
        case Reason::kMalformedPicture:
            return "malformed " + std::string(holvane_file_format_name(outcome.report.file_format)) + ": " + outcome.detail;
        case Reason::kPictureTooLarge: return TooLargeToHold(outcome);
        case Reason::kCannotWriteStandardOutput: return "cannot write to standard output" + Because(outcome.error);
        case Reason::kStandardOutputClosed: return "cannot write to standard output: it is closed";
        case Reason::kStandardOutputIsInput: return "standard output is this very file; refused";
        case Reason::kStandardOutputIsAnInput:
            return "standard output is this very file; refused, and no other text written over it";
        case Reason::kCannotWriteText: return to + Because(outcome.error);
        case Reason::kTextNotReplaced: return to + " (is the disk full?); it is left as it was";
        case Reason::kOutputIsInput: return "the output " + Quoted(output) + " is this very file; refused";
        case Reason::kOutputIsDirectory: return to + ": it is a directory";
        case Reason::kOutputIsBlockDevice: return to + ": it is a block device";
        case Reason::kOutputIsDisk: return to + ": it is a disk or a volume";
        case Reason::kOutputIsFileStream: return to + ": a stream of a file cannot be replaced whole";
        case Reason::kOutputLinksNowhere: return to + ": it is a link to a file that does not exist";
        case Reason::kOutputIsReadOnly: return to + ": it is read-only";
        case Reason::kOutputHasNoReader: return to + ": no process reads it";
        case Reason::kLinkNotFollowed: return to + ": " + std::string(kLinkNotFollowed);
        // Two names appear here: the output that could not be replaced, and outcome.path, where
        // the finished text survived. Without the second the user could not find it.
        case Reason::kOldOutputGone:
            return to + Because(outcome.error) + "; the old one is gone and the text is in " + Quoted(outcome.path);
        case Reason::kNotADirectory: return "not a directory";
        case Reason::kFolderLinksNowhere: return "cannot make it: a symbolic link to a directory that is missing";
        case Reason::kNoParentFolder: return "cannot make it: no such directory " + Quoted(outcome.path);
        case Reason::kCannotMakeFolder: return "cannot make it" + Because(outcome.error);
        case Reason::kOutOfMemory: return "out of memory";
    }
    // Reached for Reason::kNone: the host had no objection, so the library's report explains the
    // result.
    return LibraryWords(outcome.report);
}

// The format the library found, as ImageMagick names it ("png").
std::string ConverterFormat(const holvane_draw_report& report) {
    std::string name = holvane_file_format_name(report.file_format);
    // Only ASCII letters are changed, by hand, so that the process's locale has no say in the
    // result: PNG becomes png.
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
    return name;
}

// A command that draws through ImageMagick what the library did not,
// without leaving a file, when the library says a converter can and the
// file can be named exactly. On POSIX the file comes on standard input, so
// that neither the shell nor ImageMagick reads anything into its name.
std::optional<std::string> ConvertCommand(const Job& job, const holvane_draw_report& report) {
    // The format becomes the prefix in front of ":-" that tells ImageMagick how to read its
    // standard input, so a format without a name gives no command at all.
    const std::string format = ConverterFormat(report);
    if (report.hint != HOLVANE_HINT_CONVERT || format.empty()) {
        return std::nullopt;
    }
    // A BMP refused by --strict alone is converted into a kind --strict draws.
    const std::string_view drawer = report.result == HOLVANE_NOT_DRAWN ? "bmp2txt --strict -" : "bmp2txt -";
    // The start for a bitmap that came on standard input: no file is named, and whoever runs the
    // command has to supply the same data again.
    std::string source = format + ":-";
    std::string redirection;
    if (job.input != kStandardStream) {
        const std::optional<std::string> word = CommandWord(job.input);
        if (!word) {
            return std::nullopt;
        }
        // For photo.png the POSIX command is: convert png:- -type TrueColor BMP3:- < 'photo.png' |
        // bmp2txt -. On Windows the quoted name replaces png:- and there is no redirection.
        if (kRedirectsInput) {
            redirection = " < " + *word;
        } else {
            source = *word;
        }
    }
    // The redirection has to stand before the pipe sign, or it would feed bmp2txt instead of
    // ImageMagick.
    return std::string(kImageMagick) + " " + source + " -type TrueColor BMP3:-" + redirection + " | " + std::string(drawer);
}

}  // namespace

// Makes a name fit for one line of a message: a newline or an escape sequence in it is shown, not
// acted on by the terminal. Printable UTF-8 is copied unchanged.
std::string EscapeName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        std::uint32_t code = 0;
        const std::size_t length = holvane_utf8_decode(name.data() + i, name.size() - i, &code);
        const auto byte = static_cast<unsigned char>(name[i]);
        constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
        // Only one byte is skipped after a failed decode, so a valid character right behind a
        // stray byte is still read as such.
        if (length == 0) {
            AppendOctal(out, byte);
            i += 1;
            continue;
        }
        // Tested before the general control check, which would also match these codes and print
        // them in octal. A tab is 9, and index 9 - 7 = 2 is 't'.
        if (code >= 7 && code <= 13) {
            out += '\\';
            out += kLetters[code - 7];
        } else if (code == '\\' && kDoubleBackslashes) {
            out += "\\\\";
        } else if (holvane_utf8_is_control(code)) {
            // A control character of several bytes gets one octal escape for each byte.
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

// An apostrophe inside the name is left alone, so the result is meant for the eye and is not a
// shell word: it's shows as 'it's'.
std::string QuoteName(std::string_view name) {
    std::string quoted(1, '\'');
    quoted += EscapeName(name);
    quoted += '\'';
    return quoted;
}

// The library's failure codes serve as exit statuses unchanged, which is why they are listed one
// by one. An unlisted value must not get through: POSIX keeps only the low 8 bits of a status, so
// 256 would look like success.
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
        case HOLVANE_TEXT_TOO_LARGE: return result;
        default: return kExitInternal;
    }
}

// The first call has no buffer and only measures; the second fills the string. The measured length
// leaves out the terminating null, so the size passed is one larger, and that null lands on the
// string's own terminator.
std::string LibraryWords(const holvane_draw_report& report) {
    std::string words(holvane_describe(&report, nullptr, 0), '\0');
    holvane_describe(&report, words.data(), words.size() + 1);
    return words;
}

// Standard input is named without quotes, which tells it apart from a file that happens to be
// called that.
std::string DescribeFailure(const Job& job, const Outcome& outcome) {
    const std::string name = job.input == kStandardStream ? "standard input" : Quoted(job.input);
    std::string line = "bmp2txt: " + name + ": " + ReasonWords(outcome, job.output);
    const std::optional<std::string> command =
        outcome.reason == Reason::kNone ? ConvertCommand(job, outcome.report) : std::nullopt;
    if (command) {
        line += "; to draw it: " + *command;
    }
    // The advice is left out when the limit was one in bytes, because --max-text counts
    // characters. The number given is the text's own length, the smallest limit that admits it: a
    // text of 3000000 characters suggests --max-text=3000000.
    if (outcome.reason == Reason::kNone && outcome.report.result == HOLVANE_TEXT_TOO_LARGE &&
        outcome.report.limit_in_bytes == 0) {
        line += "; use --max-text=" + std::to_string(outcome.report.text_characters) + ", or 0 for no limit";
    }
    return line + "\n";
}

// Answers a command line such as "bmp2txt a.bmp out.txt", where the second name was perhaps meant
// as the output. The reason it failed as an input comes first, then the same request spelled with
// -o.
std::string DescribeSecondOperand(const HostString& first, const HostString& second, const Outcome& outcome) {
    std::string line = "bmp2txt: " + Quoted(second) + ": " + ReasonWords(outcome, {});
    const std::optional<std::string> firstWord = CommandWord(first);
    const std::optional<std::string> secondWord = CommandWord(second);
    // Both names have to be expressible as shell words; otherwise the line ends after the reason,
    // since a command with an inexact name could touch another file.
    if (firstWord && secondWord) {
        line += "; to write the text of " + Quoted(first) + " into it, use: bmp2txt " + *firstWord + " -o " + *secondWord;
    }
    return line + "\n";
}

// Comes without a newline, unlike the failure lines, so ending or overwriting the line is up to
// the caller.
std::string DescribeProgress(std::size_t done, std::size_t total, std::size_t failed) {
    std::string line = "bmp2txt: " + std::to_string(done) + " of " + std::to_string(total) + " files done";
    return failed == 0 ? line : line + ", " + std::to_string(failed) + " failed";
}

std::string DescribeFolderFailure(const HostString& folder, const Outcome& outcome) {
    // ReasonWords would begin this one with "cannot write the text to" and the folder, which the
    // line has already named.
    const std::string reason = outcome.reason == Reason::kLinkNotFollowed ? std::string(kLinkNotFollowed)
                                                                          : ReasonWords(outcome, folder);
    return "bmp2txt: " + Quoted(folder) + ": " + reason + "\n";
}

// No input is named, as the failure belongs to the stream that all the texts share. The empty
// output name does no harm with the reasons about standard output, which do not print it.
std::string DescribeStandardOutputFailure(const Outcome& outcome) { return "bmp2txt: " + ReasonWords(outcome, {}) + "\n"; }

std::string ThreadNotStarted(const std::system_error& error) {
    return std::string("bmp2txt: cannot start a thread: ") + error.what() + "\n";
}

std::string InternalError(const std::exception& error) { return std::string("bmp2txt: ") + error.what() + "\n"; }

std::string UsageError(std::string_view error) { return "bmp2txt: " + std::string(error) + "\n" + std::string(kUsage); }

// Assembled at run time so that limits, defaults and exit statuses come from the constants the
// program itself uses and cannot drift from them. The ramp is joined in by the preprocessor, so
// its macro has to be a string literal. Inserted numbers lengthen their lines, which matters for
// the 80-column layout when a constant grows.
std::string HelpText() {
    return "usage: bmp2txt [OPTION...] [FILE...]          text to standard output\n"
           "       bmp2txt [OPTION...] -o OUTPUT [FILE]    text to the file OUTPUT\n"
           "       bmp2txt [OPTION...] -O DIR FILE...      text of each to DIR/NAME.txt\n"
           "Draws Windows bitmaps (BMP), and PNG, JPEG, GIF, WebP and TIFF pictures where\n"
           "this build decodes them, as character art: each character is the mean\n"
           "brightness of the pixels it covers, from \"" HOLVANE_DEFAULT_RAMP "\" (darkest first).\n"
           "Every operand is an input; '-', or no operand, is standard input.\n"
           "\n"
           "  -o, --output=OUTPUT   write the text to OUTPUT (one input; '-': standard\n"
           "                        output)\n"
           "  -O, --output-dir=DIR  write each text to DIR/NAME.txt (NAME: the input's name\n"
           "                        without its last extension); DIR is made if missing\n"
           "  -j, --jobs=N          convert up to N inputs at a time (1 to " + std::to_string(kMaxJobs) +
           "; default 1)\n"
           "      --width=N         N characters wide; the height follows (a character\n"
           "                        cell is about twice as tall as wide); 0: not given\n"
           "      --height=N        N lines; the width follows; 0: not given\n"
           "      --size=WxH        W characters wide and H lines (0: that side not given)\n"
           "      --fit             fit into the terminal: its columns, its rows less one\n"
           "      --original        one character per pixel\n"
           "      --invert          the ramp reversed, for light text on a dark background\n"
           "      --strict          draw only what Bitmap2Txt draws (8-bit, uncompressed or\n"
           "                        RLE8, and uncompressed 24-bit): " + std::to_string(HOLVANE_NOT_DRAWN) +
           " for other kinds\n"
           "      --chars=STRING    the characters to draw with, darkest first\n"
           "      --color[=WHEN]    colour: always (--color alone), never, or auto (the\n" +
           std::string(kColorWhen) +
           std::string(kColorDepth) +
           "      --fill            the background in colour too\n"
           "      --blocks          half blocks, two square pixels a character; in colour\n"
           "      --html            an HTML page (to -O DIR: DIR/NAME.html), in colour\n"
           "                        unless --color=never\n"
           "      --center          center the art on the terminal\n"
           "      --max-text=N      no text over N characters (default " +
           std::to_string(HOLVANE_DEFAULT_MAX_TEXT) + ", 0: none)\n"
           "  -h, --help            print this help\n"
           "      --version         print the version\n"
           "\n"
           "Without a size, a picture is fitted into the terminal that is standard output\n"
           "(its columns, its rows less one), never enlarged; into a file, a pipe, -o or\n"
           "-O it is one character per pixel, and in plain text unless colour is asked\n"
           "for. An existing OUTPUT is replaced only by a whole, finished text; a failed\n"
           "run leaves every file as it was and no temporary file behind.\n"
           "\n"
           "Exit status: 0 all written; else that of the first input that failed:\n"
           "  " + std::to_string(HOLVANE_BITMAP_NOT_OPENED) + " not opened or read, " +
           std::to_string(HOLVANE_BITMAP_MALFORMED) + " malformed, " + std::to_string(HOLVANE_TEXT_NOT_WRITTEN) +
           " text not written, " + std::to_string(HOLVANE_NOT_A_BMP) + " not a BMP, " +
           std::to_string(HOLVANE_BAD_BIT_COUNT) + " bad bit\n"
           "  count, " + std::to_string(HOLVANE_NO_MEMORY) + " out of memory, " + std::to_string(HOLVANE_TEXT_TOO_LARGE) +
           " text too large, " + std::to_string(HOLVANE_NOT_DRAWN) + " kind not drawn; " + std::to_string(kExitUsage) +
           " usage\n"
           "  error, " + std::to_string(kExitInternal) + " internal error. See bmp2txt(1).\n";
}

const std::string_view kVersion = "bmp2txt (HolvaneBMP2TXT) " HOLVANE_VERSION "\n";

}  // namespace bmp2txt
