// The types the portable parts of bmp2txt share (arguments, batch,
// conversion, messages); platform.h is what differs between systems.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "holvane/draw.h"

namespace bmp2txt {

#if defined(_WIN32)
using HostChar = wchar_t;  // arguments and file names as the platform hands them over
inline constexpr std::wstring_view kPathSeparators = L"\\/:";  // ':' ends a drive ("C:name")
#else
using HostChar = char;
inline constexpr std::string_view kPathSeparators = "/";
#endif
using HostString = std::basic_string<HostChar>;

#if defined(_WIN32)
using SystemError = unsigned long;  // GetLastError
#else
using SystemError = int;            // errno
#endif

// Exit statuses of the host's own (the library's results are passed on).
inline constexpr int kExitUsage = 64;     // EX_USAGE
inline constexpr int kExitInternal = 70;  // EX_SOFTWARE

// The most conversions at once (-j), and so the most texts pending at once.
inline constexpr int kMaxJobs = 256;

enum class Target { kStandardOutput, kFile };

// One input and where its text goes.
struct Job {
    HostString input;  // an operand; "-" is standard input
    Target target = Target::kStandardOutput;
    HostString output;  // for Target::kFile
};

// What the host found wrong itself; the library's findings are in its
// report. messages.cpp alone puts a reason into words.
enum class Reason {
    kNone,                        // the library's report says what happened
    // The bitmap.
    kCannotOpen,
    kCannotRead,
    kCannotHoldStream,            // a pipe's bytes could not be kept for the library
    kIsDirectory,
    kStandardInputIsDirectory,
    kNotAFile,                    // a device, a socket
    kDeviceOrPipe,                // named as a device or a pipe, so never opened
    kNoSuchFile,                  // the old form's second operand
    kMalformedPicture,            // a picture its decoder refused: `detail` is what it said
    kPictureTooLarge,             // it would have to be held whole: `needed` bytes; `detail` says why
    // The text.
    kCannotWriteStandardOutput,
    kStandardOutputClosed,
    kStandardOutputIsInput,
    kStandardOutputIsAnInput,     // one of several: nothing written over it
    kCannotWriteText,             // to the output named by -o or -O
    kTextNotReplaced,             // a write failed; the output is as it was
    kOutputIsInput,
    kOutputIsDirectory,
    kOutputIsBlockDevice,
    kOutputIsDisk,
    kOutputIsFileStream,          // NAME:STREAM, which cannot be replaced whole
    kOutputLinksNowhere,
    kOutputIsReadOnly,
    kOutputHasNoReader,           // a FIFO
    kLinkNotFollowed,             // another user's link in a sticky, world-writable folder
    kOldOutputGone,               // `path` holds the text
    // -O's folder.
    kNotADirectory,
    kFolderLinksNowhere,
    kNoParentFolder,              // `path` is the parent
    kCannotMakeFolder,
    // Either side.
    kOutOfMemory,
};

// How one conversion (or one step of the host's) ended.
struct Outcome {
    int result = HOLVANE_TEXT_WRITTEN;  // the library's result, or the one the host chose for a failure of its own
    Reason reason = Reason::kNone;
    SystemError error = 0;              // the system's error with the reason, 0 when it gave none
    HostString path;                    // a file the reason is about, beside the job's own
    std::string detail;                 // a picture's decoder's words
    std::uint64_t needed = 0;           // bytes a picture would need held whole
    holvane_draw_report report{};       // what the library found
    bool brokenStandardOutput = false;  // standard output's reader has gone
};

// What bmp2txt puts around and into the library's text on its way out
// (text_frame.h).
struct Frame {
    bool document = false;       // an HTML page around the text
    bool escaped = false;        // the text is plain: its &, < and > escaped for the page
    bool dark = false;           // a black page, for light text (--invert)
    unsigned centerColumns = 0;  // a terminal's columns to center the art in; 0: not centered
};

// How every input is drawn: the library's options, and what goes around its text.
struct Drawing {
    holvane_draw_options options{};
    Frame frame;
};

// --- portable ---

// The whole command line (without the program name); returns the exit status.
int RunHost(const std::vector<HostString>& arguments);
// Converts the jobs on `threads` threads, texts and messages in job order.
int RunBatch(const std::vector<Job>& jobs, int threads, const Drawing& drawing);

}  // namespace bmp2txt
