// What bmp2txt says: one line per failure, "bmp2txt: 'NAME': reason", and
// its usage and help texts. The library's findings are said in the
// library's words (holvane_describe); the host's own reasons here alone.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "holvane/draw.h"
#include "host.h"

namespace bmp2txt {

// Control characters, DEL, C1 controls and bytes that are not UTF-8 as C
// escapes, the way `ls -b` writes them; a backslash doubled.
std::string EscapeName(std::string_view name);
// The same between single quotes, as messages show names.
std::string QuoteName(std::string_view name);

// The library's sentence for what a report says.
std::string LibraryWords(const holvane_draw_report& report);

// The line for a failed input, ending in a newline.
std::string DescribeFailure(const Job& job, const Outcome& outcome);

// The line for `bmp2txt IN OUT` when OUT is no bitmap: it suggests -o.
std::string DescribeSecondOperand(const HostString& first, const HostString& second, const Outcome& outcome);

// The progress line of a batch into files, without a line end.
std::string DescribeProgress(std::size_t done, std::size_t total, std::size_t failed);

// The line for -O's folder when it cannot be had.
std::string DescribeFolderFailure(const HostString& folder, const Outcome& outcome);

// The line for standard output failing outside any conversion (--help, its close at the end).
std::string DescribeStandardOutputFailure(const Outcome& outcome);

std::string ThreadNotStarted(const std::system_error& error);
std::string InternalError(const std::exception& error);
inline constexpr std::string_view kOutOfMemoryLine = "bmp2txt: out of memory\n";
inline constexpr std::string_view kInternalErrorLine = "bmp2txt: internal error\n";

// The exit status for a library result (0 for a written text).
int ExitStatusFor(int result);

std::string UsageError(std::string_view error);
std::string HelpText();
extern const std::string_view kVersion;

}  // namespace bmp2txt
