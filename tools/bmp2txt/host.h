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

// Exit statuses of the host's own (the library's results are passed on).
inline constexpr int kExitUsage = 64;     // EX_USAGE
inline constexpr int kExitInternal = 70;  // EX_SOFTWARE

enum class Target { kStandardOutput, kFile };

// One input and where its text goes.
struct Job {
    HostString input;  // an operand; "-" is standard input
    Target target = Target::kStandardOutput;
    HostString output;  // for Target::kFile
};

// How one conversion ended.
struct Outcome {
    int result = HOLVANE_TEXT_WRITTEN;  // the library's result, or the one the host chose for a failure of its own
    std::string reason;                 // what the host found; empty: the message follows from the result and report
    holvane_draw_report report{};       // what the library found
    bool brokenStandardOutput = false;  // standard output's reader has gone
};

// --- portable ---

// The whole command line (without the program name); returns the exit status.
int RunHost(const std::vector<HostString>& arguments);
// Converts the jobs on `threads` threads, texts and messages in job order.
int RunBatch(const std::vector<Job>& jobs, int threads, const holvane_draw_options& options);

}  // namespace bmp2txt
