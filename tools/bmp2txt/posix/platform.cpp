// bmp2txt on POSIX: platform.h's files, streams and process, and main().
// Outputs are in posix/outputs, the signals in posix/pending_names.
#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "holvane/results.h"
#include "messages.h"
#include "posix/outputs.h"
#include "posix/pending_names.h"
#include "util.h"

namespace bmp2txt::platform {
namespace {

// What one conversion may hold at once: its input, a spool, the output's
// folder and its text.
constexpr rlim_t kDescriptorsPerConversion = 4;
constexpr rlim_t kDescriptorsSpared = 16;  // the standard three and the host's checks

// Until `fd` has bytes, or its writer has gone; false when poll fails.
bool WaitReadable(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    while (::poll(&wanted, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void WaitWritable(int fd) {
    pollfd wanted{fd, POLLOUT, 0};
    ::poll(&wanted, 1, -1);
}

// Known for what can be both read and written as data: a terminal that is
// standard input and standard output is not one file written over itself.
FileIdentity IdentityOfStat(const struct stat& info) {
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        return {};
    }
    return {true, true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void Describe(const struct stat& info, Input& input) {
    input.identity = IdentityOfStat(info);
    input.length = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::optional<Outcome> OpenStandardInput(Input& input) {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        return InputFailure(Reason::kCannotRead, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, Reason::kStandardInputIsDirectory);
    }
    input.file = UniqueFile(Handle(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)));
    if (!input.file) {
        return InputFailure(Reason::kCannotRead, errno);
    }
    Describe(info, input);
    // A regular file is read where it is, unless something has read part of it.
    const bool whole = S_ISREG(info.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0;
    input.kind = whole ? InputKind::kFile : InputKind::kStream;
    return std::nullopt;
}

// Waits, as cat would, until a writer has written or gone, then lets reads
// block. The descriptor already open is the one waited on: the FIFO opened
// anew would wait for a writer, and one may have come and gone already,
// its picture left in the pipe.
bool WaitForWriter(int fd) {
    if (!WaitReadable(fd)) {
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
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

// Room for the descriptors of 256 conversions in flight.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max && limit.rlim_cur < 4096) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Holds the folder at `folder` with a shared lock, once it is the folder
// the name still gives (a run that removed it held it exclusively); false
// when it went meanwhile.
bool HoldFolder(const std::string& folder, HeldFolder& held) {
    UniqueFile file(Handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!file) {
        return errno == EACCES;  // a folder we may write but not read: unheld, as its owner means
    }
    while (::flock(Raw(file), LOCK_SH) != 0) {
        if (errno != EINTR) {
            return true;  // a file system without locks: unheld
        }
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(Raw(file), &opened) != 0 || ::stat(folder.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        errno = ENOENT;
        return false;
    }
    held.hold = std::move(file);
    return true;
}

}  // namespace

void CloseFile::operator()(Handle file) const noexcept { ::close(file.value); }

SystemError LastError() { return errno; }

std::string ErrorText(SystemError error) {
    char buffer[128];
    return ::strerror_r(error, buffer, sizeof buffer);
}

bool IsOutOfMemory(SystemError error) { return error == ENOMEM; }

bool IsBrokenPipe(SystemError error) { return error == EPIPE; }

bool IsTooManyOpenFiles(SystemError error) { return error == EMFILE || error == ENFILE; }

std::optional<Outcome> OpenInput(const HostString& name, Input& input) {
    if (name == "-") {
        return OpenStandardInput(input);
    }
    // O_NONBLOCK: a FIFO must not hold up the open; its writer is waited for below.
    input.file = UniqueFile(Handle(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
    struct stat info {};
    if (!input.file || ::fstat(Raw(input.file), &info) != 0) {
        return InputFailure(Reason::kCannotOpen, errno);
    }
    Describe(info, input);
    if (S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, Reason::kIsDirectory);
    }
    if (!S_ISFIFO(info.st_mode)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, Reason::kNotAFile);
    }
    input.kind = InputKind::kStream;  // a pipe such as <(...), or a FIFO
    if (!WaitForWriter(Raw(input.file))) {
        return InputFailure(Reason::kCannotRead, errno);
    }
    return std::nullopt;
}

NameKind KindOf(const HostString& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) {
        return errno == ENOENT ? NameKind::kMissing : NameKind::kOther;
    }
    return S_ISREG(info.st_mode) ? NameKind::kRegular : NameKind::kOther;
}

bool ReadAt(Native file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t read = ::pread(file, buffer, size, static_cast<off_t>(offset));
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool ReadStream(Native stream, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t read = ::read(stream, buffer, size);
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return true;
        }
        if (errno == EAGAIN) {
            WaitReadable(stream);  // a pipe its writer made non-blocking
        } else if (errno != EINTR) {
            return false;
        }
    }
}

bool WriteAll(Native fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && errno == EAGAIN) {
            WaitWritable(fd);
            continue;
        }
        if (put <= 0) {
            errno = put == 0 ? EIO : errno;
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

UniqueFile CreateSpool() {
    // On disk, where it shows and is bounded by the disk; in memory only
    // where TMPDIR cannot hold a file without a name.
    const char* folder = std::getenv("TMPDIR");
    int fd = ::open(folder != nullptr && *folder != '\0' ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        fd = ::memfd_create("bmp2txt-input", MFD_CLOEXEC);
        errno = fd < 0 ? error : errno;
    }
    return UniqueFile(Handle(fd));
}

std::int32_t DrawFile(Native bitmap, Native text, const holvane_draw_options& options) {
    return holvane_draw_fd(bitmap, text, &options);
}

FileIdentity IdentityOf(Native file) {
    struct stat info {};
    return file >= 0 && ::fstat(file, &info) == 0 ? IdentityOfStat(info) : FileIdentity{};
}

FileIdentity IdentityOfName(const HostString& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 ? IdentityOfStat(info) : FileIdentity{};
}

std::optional<Outcome> PrepareFolder(const HostString& folder, HeldFolder& held) {
    held = HeldFolder{};
    if (posix::RefusedOnTheWay(folder)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kLinkNotFollowed);
    }
    // Again while another run makes it between our look and our mkdir, or
    // removes it between our look and our hold.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kNotADirectory);
            }
            if (HoldFolder(folder, held)) {
                return std::nullopt;
            }
            continue;
        }
        if (errno == ENOENT && ::mkdir(folder.c_str(), 0777) == 0) {
            held.made = true;
            if (HoldFolder(folder, held)) {
                if (held.hold) {
                    posix::ArmMadeFolder(Raw(held.hold), folder);  // a signal removes it as a failure would
                }
                return std::nullopt;
            }
            held.made = false;  // another run removed it at once: made again, by one of us
            continue;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    struct stat link {};
    if (errno == EEXIST && ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kFolderLinksNowhere);
    }
    if (errno == ENOENT) {
        const std::size_t slash = folder.find_last_of('/', folder.find_last_not_of('/'));
        Outcome failure = Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kNoParentFolder);
        failure.path = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        return failure;
    }
    return OutputFailure(Reason::kCannotMakeFolder, errno);
}

void ReleaseFolder(const HostString& folder, HeldFolder& held, bool remove) noexcept {
    posix::DisarmMadeFolder();
    // Only a run that alone holds the folder may have it exclusively.
    if (remove && held.made && held.hold && ::flock(Raw(held.hold), LOCK_EX | LOCK_NB) == 0) {
        ::rmdir(folder.c_str());  // fails, as it should, when anything is in it
    }
    held = HeldFolder{};
}

Native StandardInput() { return STDIN_FILENO; }

Native StandardOutput() { return STDOUT_FILENO; }

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardOutputIsTerminal(unsigned& columns, unsigned& rows) {
    columns = rows = 0;
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    return true;
}

TerminalColors PrepareTerminal(bool) {
    const char* term = std::getenv("TERM");
    return {term != nullptr && *term != '\0' && std::string_view(term) != "dumb", 0};
}

std::string NameForMessage(const HostString& name) { return name; }

HostString NameKey(const HostString& name) { return name; }

void WriteStandardError(std::string_view text) noexcept { WriteAll(STDERR_FILENO, text.data(), text.size()); }

std::optional<Outcome> WriteStandardOutput(std::string_view text) {
    if (WriteAll(STDOUT_FILENO, text.data(), text.size())) {
        return std::nullopt;
    }
    return OutputFailure(Reason::kCannotWriteStandardOutput, errno);
}

std::optional<Outcome> FinishStandardOutput() {
    // Nothing more is written there, so it is closed itself, as coreutils
    // do: no duplicate that the descriptor limit could refuse.
    if (::close(STDOUT_FILENO) == 0 || errno == EINTR) {
        return std::nullopt;
    }
    return OutputFailure(Reason::kCannotWriteStandardOutput, errno);
}

void OnBrokenStandardOutput() noexcept {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        ::raise(SIGPIPE);  // the handler removes pending names, then the signal takes its course
    }
}

int ConversionsAtOnce() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaxJobs;
    }
    const rlim_t spare = limit.rlim_cur > kDescriptorsSpared ? limit.rlim_cur - kDescriptorsSpared : 0;
    return static_cast<int>(std::clamp<rlim_t>(spare / kDescriptorsPerConversion, 1, kMaxJobs));
}

void PrepareWorkerThread() noexcept { posix::BlockHandledSignals(); }

void ExitNow(int status) noexcept {
    posix::RemovePendingNames();
    ::_exit(status);
}

}  // namespace bmp2txt::platform

int main(int argc, char** argv) {
    bmp2txt::platform::HoldClosedStandardDescriptors();
    bmp2txt::posix::InstallSignalHandlers();
    bmp2txt::posix::RememberCreationMask();
    bmp2txt::platform::RaiseDescriptorLimit();
    try {
        return bmp2txt::RunHost(std::vector<bmp2txt::HostString>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        bmp2txt::platform::WriteStandardError(bmp2txt::kOutOfMemoryLine);
        return HOLVANE_NO_MEMORY;
    }
}
