// bmp2txt on Linux: the platform side of host.h, and main().
//
// The library is handed /proc/self/fd/N names of files the host holds open,
// so it converts exactly what the host has checked: the bitmap (or standard
// input spooled into a memfd) and a text file without a name in the output's
// folder, or the write end of a pipe that the main thread relays to a
// stream. The parts: posix/inputs, posix/outputs, posix/streams, and
// posix/pending_names for the signals.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "holvane/bmp2txt.h"
#include "host.h"
#include "options.h"
#include "posix/files.h"
#include "posix/inputs.h"
#include "posix/outputs.h"
#include "posix/pending_names.h"
#include "posix/streams.h"

namespace bmp2txt {
namespace {

// Room for the descriptors of 256 conversions in flight.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max && limit.rlim_cur < 4096) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A closed standard descriptor would be taken by the next file opened: hold
// each with /dev/null opened the wrong way, so that using it fails (EBADF).
void HoldClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);  // the lowest free: fd itself
        }
    }
}

// What one conversion may hold at once: its input, a pipe's two ends (or a
// folder and a text file, or a device), the library's three, and the read
// end of a finished text waiting for its turn on standard output.
constexpr rlim_t kDescriptorsPerConversion = 8;
constexpr rlim_t kDescriptorsSpared = 16;  // the standard three, the host's checks and its libraries

}  // namespace

int ConversionsAtOnce() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaxJobs;
    }
    const rlim_t spare = limit.rlim_cur > kDescriptorsSpared ? limit.rlim_cur - kDescriptorsSpared : 0;
    return static_cast<int>(std::clamp<rlim_t>(spare / kDescriptorsPerConversion, 1, kMaxJobs));
}

Outcome Convert(const Job& job, bool invert, const std::function<void(TextStreamPtr)>& publish) {
    posix::Input input;
    if (std::optional<Outcome> failure = posix::OpenInput(job.input, input)) {
        return *failure;
    }
    Outcome outcome = job.target == Target::kStandardOutput ? posix::ToStandardOutput(input, publish)
                                                            : posix::ToFile(input, job.output, invert, publish);
    if (outcome.result == HOLVANE_NOT_DRAWN || outcome.result == HOLVANE_BAD_BIT_COUNT) {
        outcome.facts = posix::FactsOf(posix::Fd(input.fd));
    }
    return outcome;
}

Outcome ProbeInput(const HostString& input) { return posix::ProbeInput(input); }

std::size_t InputThatIsStandardOutput(const std::vector<HostString>& inputs) {
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) != 0 || !S_ISREG(output.st_mode)) {
        return inputs.size();
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        struct stat input {};
        const int looked = inputs[k] == "-" ? ::fstat(STDIN_FILENO, &input) : ::stat(inputs[k].c_str(), &input);
        if (looked == 0 && posix::SameFile(input, output)) {
            return k;
        }
    }
    return inputs.size();
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool IsDirectory(const HostString& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

HostString NameKey(const HostString& name) { return name; }

std::string NameForMessage(const HostString& name) { return name; }

void WriteStandardError(std::string_view text) noexcept { posix::WriteAll(STDERR_FILENO, text.data(), text.size()); }

std::string WriteStandardOutput(std::string_view text) {
    return posix::WriteAll(STDOUT_FILENO, text.data(), text.size()) ? "" : posix::ErrorText(errno);
}

std::string FinishStandardOutput() {
    // Nothing more is written there, so it is closed itself, as coreutils
    // do: no duplicate that the descriptor limit could refuse.
    if (::close(STDOUT_FILENO) == 0 || errno == EINTR) {
        return {};
    }
    return posix::ErrorText(errno);
}

void PrepareWorkerThread() noexcept { posix::BlockHandledSignals(); }

void ExitNow(int status) noexcept {
    posix::RemovePendingNames();
    ::_exit(status);
}

}  // namespace bmp2txt

int main(int argc, char** argv) {
    bmp2txt::HoldClosedStandardDescriptors();
    bmp2txt::posix::InstallSignalHandlers();
    bmp2txt::posix::RememberCreationMask();
    bmp2txt::RaiseDescriptorLimit();
    try {
        return bmp2txt::RunHost(std::vector<bmp2txt::HostString>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        bmp2txt::WriteStandardError("bmp2txt: out of memory\n");
        return HOLVANE_NO_MEMORY;
    }
}
