// What the portable code of bmp2txt (arguments, batch, messages, --invert)
// needs from a platform, and the types they share. host_posix.cpp provides
// it for Linux, host_windows.cpp for Windows with wide names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// What a bitmap's headers say, for messages about it.
struct BitmapFacts {
    bool known = false;
    std::uint32_t infoSize = 0;
    int bitCount = 0;
    std::uint32_t compression = 0;
};

enum class Target { kStandardOutput, kFile };

// One input and where its text goes.
struct Job {
    HostString input;  // an operand; "-" is standard input
    Target target = Target::kStandardOutput;
    HostString output;  // for Target::kFile
};

// How one conversion ended.
struct Outcome {
    int result = 999;      // the library's result, or the one the host chose for a failure of its own
    std::string reason;    // what the host found; empty: the message follows from the result
    BitmapFacts facts{};   // read after a 234 or 5
};

// A text on its way from the library to a stream (standard output, a FIFO,
// a terminal): the platform's end of a pipe and where it goes.
struct TextStream;
struct TextStreamCloser {
    void operator()(TextStream* stream) const noexcept;
};
using TextStreamPtr = std::unique_ptr<TextStream, TextStreamCloser>;

struct RelayResult {
    bool written = true;
    bool standardOutput = false;  // the stream that failed is standard output
    std::string reason;
};

// --- provided by the platform file ---

// Converts one input. A text bound for a stream is handed to `publish` just
// before the library starts writing it; the caller then relays it.
Outcome Convert(const Job& job, bool invert, const std::function<void(TextStreamPtr)>& publish);
// Copies a published text to its stream as it comes, until the library is done.
RelayResult Relay(TextStream& stream, bool invert);
// Lets go of a published text without writing it, so that the library's
// next write fails instead of blocking.
void Abandon(TextStreamPtr stream) noexcept;
// Looks at the second operand of `bmp2txt IN OUT` without changing it:
// result 1 (missing) or 4 (not a BMP) with a reason, else 999.
Outcome ProbeInput(const HostString& input);
// The first of `inputs` that standard output is (so that any text written
// there would overwrite it), or inputs.size().
std::size_t InputThatIsStandardOutput(const std::vector<HostString>& inputs);
bool StandardInputIsTerminal();
bool IsDirectory(const HostString& path);
// A name as the file system compares names: equal for two names of one
// output (on Windows, without regard to case or the kind of slash).
HostString NameKey(const HostString& name);
// A name as bytes of UTF-8 for messages (invalid bytes kept, to be escaped).
std::string NameForMessage(const HostString& name);
void WriteStandardError(std::string_view text) noexcept;
// Empty when every byte was written, else why not.
std::string WriteStandardOutput(std::string_view text);
// Once every text is written: empty when standard output took them, else
// why not. Some file systems (NFS, FUSE) report a failed write only when a
// descriptor of the file is closed.
std::string FinishStandardOutput();
// How many conversions the process's limits let run at once, at least 1.
int ConversionsAtOnce();
// Called first on every worker thread.
void PrepareWorkerThread() noexcept;
// Removes every pending temporary file and ends the process at once.
[[noreturn]] void ExitNow(int status) noexcept;

// --- portable ---

// The whole command line (without the program name); returns the exit status.
int RunHost(const std::vector<HostString>& arguments);
// Converts the jobs on `threads` threads, texts and messages in job order.
int RunBatch(const std::vector<Job>& jobs, int threads, bool invert);

}  // namespace bmp2txt
