// bmp2txt on Linux: inputs, outputs, pipes, signals and main().
//
// The library is handed /proc/self/fd/N names of files the host holds open,
// so it converts exactly what the host has checked: a bitmap (or standard
// input spooled into a memfd), and a text file that is an unnamed O_TMPFILE
// in the output's folder (renamed over the output once whole) or the write
// end of a pipe that the main thread relays to a stream.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "bitmap_facts.h"
#include "holvane/bmp2txt.h"
#include "host.h"
#include "invert.h"
#include "messages.h"
#include "options.h"
#include "utf8_to_utf16.h"

namespace bmp2txt {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::uint64_t kLargestBitmap = 0xFFFFFFFFu;  // the most a BMP's 32-bit bfSize can declare
constexpr int kHandledSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

// A file descriptor owned by a std::unique_ptr.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(std::nullptr_t) {}
    explicit Descriptor(int value) : fd(value) {}
    explicit operator bool() const { return fd >= 0; }
    friend bool operator==(Descriptor, Descriptor) = default;
};
struct CloseDescriptor {
    using pointer = Descriptor;
    void operator()(Descriptor descriptor) const noexcept { ::close(descriptor.fd); }
};
using UniqueFd = std::unique_ptr<Descriptor, CloseDescriptor>;

UniqueFd Own(int fd) { return UniqueFd(Descriptor(fd)); }
int Fd(const UniqueFd& owned) { return owned.get().fd; }

// --- temporary names, removed by a dying process ---

// A hidden name that exists in a folder while the host works; a signal
// handler unlinks every armed one, so each lives in a fixed slot.
struct PendingName {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

PendingName pendingNames[kMaxJobs];  // one per worker thread at most
std::atomic<int> committing{0};      // threads between creating a name and arming or renaming it
std::atomic<bool> dying{false};

// Async-signal-safe.
void RemovePendingNames() noexcept {
    dying.store(true);
    for (int waited = 0; committing.load() != 0 && waited < 2000; ++waited) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    for (PendingName& pending : pendingNames) {
        if (pending.state.load() == 2) {
            ::unlinkat(pending.folder, pending.name, 0);
        }
    }
}

void OnSignal(int signal) {
    RemovePendingNames();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);  // blocked in here: it ends the process as the handler returns
}

// A section in which names are created and renamed; false when the process is dying.
bool EnterCommit() {
    committing.fetch_add(1);
    if (dying.load()) {
        committing.fetch_sub(1);
        return false;
    }
    return true;
}

void LeaveCommit() { committing.fetch_sub(1); }

PendingName* Arm(int folder, const std::string& name) {
    for (PendingName& pending : pendingNames) {
        int expected = 0;
        if (pending.state.compare_exchange_strong(expected, 1)) {
            pending.folder = folder;
            name.copy(pending.name, sizeof pending.name - 1);
            pending.name[std::min(name.size(), sizeof pending.name - 1)] = '\0';
            pending.state.store(2);
            return &pending;
        }
    }
    return nullptr;
}

// Owns a created hidden file: unlinks it unless it was renamed.
struct UnlinkPending {
    void operator()(PendingName* pending) const noexcept {
        ::unlinkat(pending->folder, pending->name, 0);
        pending->state.store(0);
    }
};
using PendingFile = std::unique_ptr<PendingName, UnlinkPending>;

std::string HiddenName(const std::string& base) {
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                        static_cast<std::uint64_t>(now.tv_nsec) ^ (counter.fetch_add(1) + 1) * 0xBF58476D1CE4E5B9u;
    constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name(1, '.');
    name += std::string_view(base).substr(0, 200);
    name += ".bmp2txt-";
    for (int k = 0; k < 6; ++k, mix /= kLetters.size()) {
        name += kLetters[mix % kLetters.size()];
    }
    return name;
}

// --- small helpers ---

mode_t creationMask = 022;
std::mutex standardInputMutex;

std::string ErrorText(int error) {
    if (error == EMFILE || error == ENFILE) {
        return "too many open files";
    }
    char buffer[128];
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string Quoted(const std::string& name) { return QuoteName(name); }

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Outcome Failure(int result, std::string reason) { return Outcome{result, std::move(reason), {}}; }

Outcome InputFailure(const std::string& what, int error) {
    return Failure(error == ENOMEM ? HOLVANE_NO_MEMORY : HOLVANE_BITMAP_NOT_OPENED, what + ": " + ErrorText(error));
}

Outcome OutputFailure(const std::string& output, int error) {
    return Failure(error == ENOMEM ? HOLVANE_NO_MEMORY : HOLVANE_TEXT_NOT_WRITTEN,
                   "cannot write the text to " + Quoted(output) + ": " + ErrorText(error));
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void WaitWritable(int fd) {
    pollfd wanted{fd, POLLOUT, 0};
    ::poll(&wanted, 1, -1);
}

// Writes every byte; false with errno set when a write fails.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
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

int CallLibrary(int bitmap, int text) {
    std::u16string bitmapPath;
    std::u16string textPath;
    holvane::tools::Utf8ToUtf16(ProcPath(bitmap), bitmapPath);
    holvane::tools::Utf8ToUtf16(ProcPath(text), textPath);
    return Bitmap2Txt(bitmapPath.c_str(), textPath.c_str());
}

// --- inputs ---

struct Input {
    UniqueFd fd;               // what the library reads: the file itself, or its spool
    struct stat identity {};   // the file named, to compare outputs with
};

// Copies a stream into an unnamed file that vanishes with the process.
std::optional<Outcome> Spool(int from, UniqueFd& spool) {
    int fd = ::memfd_create("bmp2txt-input", MFD_CLOEXEC);
    if (fd < 0) {
        const char* folder = std::getenv("TMPDIR");
        fd = ::open(folder != nullptr && *folder != '\0' ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        return InputFailure("cannot hold the bitmap read from a pipe", errno);
    }
    spool = Own(fd);
    const auto buffer = std::make_unique<char[]>(kBlock);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.get(), kBlock);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return InputFailure("cannot read", errno);
        }
        if (got == 0) {
            return std::nullopt;
        }
        total += static_cast<std::uint64_t>(got);
        if (total > kLargestBitmap) {
            return Failure(HOLVANE_BITMAP_NOT_OPENED, "more than 4 GiB read, more than any BMP can hold (convert it from a file)");
        }
        if (!WriteAll(fd, buffer.get(), static_cast<std::size_t>(got))) {
            return InputFailure("cannot hold the bitmap read from a pipe", errno);
        }
    }
}

std::optional<Outcome> OpenStandardInput(Input& input) {
    const std::lock_guard lock(standardInputMutex);
    if (::fstat(STDIN_FILENO, &input.identity) != 0) {
        return InputFailure("cannot read standard input", errno);
    }
    if (S_ISDIR(input.identity.st_mode)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, "standard input is a directory");
    }
    if (S_ISREG(input.identity.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        input.fd = Own(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
        return input.fd ? std::nullopt : std::optional(InputFailure("cannot read standard input", errno));
    }
    return Spool(STDIN_FILENO, input.fd);
}

std::optional<Outcome> OpenInput(const std::string& name, Input& input) {
    if (name == "-") {
        return OpenStandardInput(input);
    }
    // O_NONBLOCK: a FIFO must not hold up the open; it is waited for below.
    input.fd = Own(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!input.fd || ::fstat(Fd(input.fd), &input.identity) != 0) {
        return InputFailure("cannot open", errno);
    }
    const mode_t mode = input.identity.st_mode;
    if (S_ISREG(mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(mode)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, "is a directory");
    }
    if (!S_ISFIFO(mode)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, "not a regular file, a pipe or a FIFO");
    }
    // A pipe such as <(...), or a FIFO: wait for its writer, as cat would.
    const UniqueFd blocking = Own(::open(ProcPath(Fd(input.fd)).c_str(), O_RDONLY | O_CLOEXEC));
    if (!blocking) {
        return InputFailure("cannot open", errno);
    }
    return Spool(Fd(blocking), input.fd);
}

// Whether two more descriptors, as the library opens, can be had.
bool OutOfDescriptors() {
    const UniqueFd first = Own(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    const UniqueFd second = Own(first ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1);
    return !second && (errno == EMFILE || errno == ENFILE);
}

// Converts, with the host's descriptors for it still open.
int CallLibrary(int bitmap, int text, Outcome& outcome) {
    outcome.result = CallLibrary(bitmap, text);
    const bool openFailed = outcome.result == HOLVANE_BITMAP_NOT_OPENED || outcome.result == HOLVANE_TEXT_NOT_WRITTEN;
    if (openFailed && OutOfDescriptors()) {
        outcome.reason = "the library could not open its files: too many open files";
    }
    return outcome.result;
}

BitmapFacts FactsOf(int fd) {
    unsigned char start[kBitmapFactsBytes];
    const ssize_t got = ::pread(fd, start, sizeof start, 0);
    return ParseBitmapFacts(std::span<const unsigned char>(start, got > 0 ? static_cast<std::size_t>(got) : 0));
}

// --- streams ---

}  // namespace

struct TextStream {
    UniqueFd text;      // the read end of the library's pipe
    UniqueFd owned;     // the target, unless it is standard output
    int target = STDOUT_FILENO;
    bool standardOutput = true;
    std::string name;   // for messages: the output as given
};

void TextStreamCloser::operator()(TextStream* stream) const noexcept { delete stream; }

namespace {

// The library writes into a pipe; the main thread relays it to `target`.
Outcome ToStream(const Input& input, UniqueFd target, const std::string& name,
                 const std::function<void(TextStreamPtr)>& publish) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot make a pipe: " + ErrorText(errno));
    }
    UniqueFd readEnd = Own(ends[0]);
    UniqueFd writeEnd = Own(ends[1]);
    ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kBlock));  // fewer, larger writes; the default works too
    const bool standardOutput = !target;
    const int targetFd = standardOutput ? STDOUT_FILENO : Fd(target);
    publish(TextStreamPtr(new TextStream{std::move(readEnd), std::move(target), targetFd, standardOutput, name}));
    Outcome outcome;
    CallLibrary(Fd(input.fd), Fd(writeEnd), outcome);
    return outcome;
}

Outcome ToStandardOutput(const Input& input, const std::function<void(TextStreamPtr)>& publish) {
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write to standard output: " + ErrorText(errno));
    }
    if (SameFile(output, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "standard output is this very file; refused");
    }
    return ToStream(input, nullptr, "standard output", publish);
}

// An output that is not a regular file: a FIFO, a terminal, /dev/null.
Outcome ToDevice(const Input& input, const std::string& path, const std::string& output,
                 const std::function<void(TextStreamPtr)>& publish) {
    UniqueFd target = Own(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!target && errno == ENXIO) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write the text to " + Quoted(output) + ": no process reads it");
    }
    if (!target || ::fstat(Fd(target), &info) != 0) {
        return OutputFailure(output, errno);
    }
    if (SameFile(info, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "the output " + Quoted(output) + " is this very file; refused");
    }
    ::fcntl(Fd(target), F_SETFL, ::fcntl(Fd(target), F_GETFL) & ~O_NONBLOCK);
    return ToStream(input, std::move(target), Quoted(output), publish);
}

// --- regular outputs ---

struct ResolvedOutput {
    std::string path;    // the output, symbolic links followed
    std::string folder;  // where it is, and its name there
    std::string name;
    bool exists = false;
    struct stat info {};
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links in the last part of the path, as a write through it would.
std::optional<Outcome> ResolveOutput(const std::string& output, ResolvedOutput& resolved) {
    std::string path = output;
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &resolved.info) != 0) {
            if (errno != ENOENT) {
                return OutputFailure(output, errno);
            }
            break;
        }
        resolved.exists = !S_ISLNK(resolved.info.st_mode);
        if (resolved.exists) {
            break;
        }
        if (links == 40) {
            return OutputFailure(output, ELOOP);
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return OutputFailure(output, length < 0 ? errno : ENAMETOOLONG);
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' || path.find('/') == std::string::npos ? target : FolderOf(path) + "/" + target;
    }
    resolved.path = path;
    resolved.folder = FolderOf(path);
    resolved.name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    if (!resolved.exists && (resolved.name.empty() || resolved.name == "." || resolved.name == "..")) {
        return OutputFailure(output, EISDIR);
    }
    return std::nullopt;
}

// A hidden file for file systems without O_TMPFILE; armed from its creation.
PendingFile CreateHidden(int folder, const std::string& base, UniqueFd& file) {
    if (!EnterCommit()) {
        errno = EINTR;
        return nullptr;
    }
    PendingFile created;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        PendingName* pending = Arm(folder, HiddenName(base));
        if (pending == nullptr) {
            error = ENOBUFS;
            break;
        }
        file = Own(::openat(folder, pending->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        error = file ? 0 : errno;
        if (file) {
            created.reset(pending);
        } else {
            pending->state.store(0);
        }
    }
    LeaveCommit();
    errno = error;
    return created;
}

// Gives the finished text the output's name: an unnamed file is linked
// there when there is no output yet; otherwise it gets a hidden name first,
// renamed over the output.
bool Commit(int folder, int file, PendingFile& hidden, const std::string& name, bool replacing) {
    if (!EnterCommit()) {
        errno = EINTR;
        return false;
    }
    if (!hidden && !replacing && ::linkat(AT_FDCWD, ProcPath(file).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        LeaveCommit();
        return true;
    }
    int error = EEXIST;  // made meanwhile: replace it
    for (int attempt = 0; attempt < 100 && !hidden && error == EEXIST; ++attempt) {
        PendingName* pending = Arm(folder, HiddenName(name));
        if (pending == nullptr) {
            error = ENOBUFS;
            break;
        }
        const bool linked = ::linkat(AT_FDCWD, ProcPath(file).c_str(), folder, pending->name, AT_SYMLINK_FOLLOW) == 0;
        error = linked ? 0 : errno;
        if (linked) {
            hidden.reset(pending);
        } else {
            pending->state.store(0);
        }
    }
    const bool renamed = hidden && ::renameat(folder, hidden->name, folder, name.c_str()) == 0;
    error = renamed ? 0 : hidden ? errno : error;
    if (renamed) {
        hidden.release()->state.store(0);
    }
    LeaveCommit();
    errno = error;
    return renamed;
}

bool InvertFile(int fd) {
    const auto buffer = std::make_unique<char[]>(kBlock);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer.get(), kBlock, offset);
        if (got <= 0) {
            return got == 0;
        }
        InvertRamp(std::span<char>(buffer.get(), static_cast<std::size_t>(got)));
        if (::pwrite(fd, buffer.get(), static_cast<std::size_t>(got), offset) != got) {
            return false;
        }
        offset += got;
    }
}

Outcome ToRegularFile(const Input& input, const ResolvedOutput& output, const std::string& given, bool invert) {
    const UniqueFd folder = Own(::open(output.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return OutputFailure(given, errno);
    }
    UniqueFd file = Own(::openat(Fd(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    PendingFile hidden;
    if (!file && (errno == EOPNOTSUPP || errno == EISDIR)) {
        hidden = CreateHidden(Fd(folder), output.name, file);
    }
    if (!file) {
        return OutputFailure(given, errno);
    }
    Outcome outcome;
    if (CallLibrary(Fd(input.fd), Fd(file), outcome) != HOLVANE_TEXT_WRITTEN) {
        return outcome;
    }
    if (invert && !InvertFile(Fd(file))) {
        return OutputFailure(given, errno);
    }
    const mode_t mode = output.exists ? output.info.st_mode & 0777 : 0666 & ~creationMask;
    if (::fchmod(Fd(file), mode) != 0) {
        return OutputFailure(given, errno);
    }
    if (output.exists && (output.info.st_uid != ::geteuid() || output.info.st_gid != ::getegid())) {
        [[maybe_unused]] const int kept = ::fchown(Fd(file), output.info.st_uid, output.info.st_gid);  // when allowed
    }
    if (!Commit(Fd(folder), Fd(file), hidden, output.name, output.exists)) {
        return OutputFailure(given, errno);
    }
    return Outcome{HOLVANE_TEXT_WRITTEN, {}, {}};
}

Outcome ToFile(const Input& input, const std::string& given, bool invert,
               const std::function<void(TextStreamPtr)>& publish) {
    ResolvedOutput output;
    if (std::optional<Outcome> failure = ResolveOutput(given, output)) {
        return *failure;
    }
    if (output.exists && SameFile(output.info, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "the output " + Quoted(given) + " is this very file; refused");
    }
    const mode_t mode = output.info.st_mode;
    if (output.exists && (S_ISDIR(mode) || S_ISBLK(mode))) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write the text to " + Quoted(given) + ": it is a " +
                                                     (S_ISDIR(mode) ? "directory" : "block device"));
    }
    if (output.exists && !S_ISREG(mode)) {
        return ToDevice(input, output.path, given, publish);
    }
    return ToRegularFile(input, output, given, invert);
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kHandledSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = SA_RESTART;
    for (int signal : kHandledSignals) {
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);
        }
    }
    // A write past the file size limit fails (and the output is kept) instead of killing us.
    ::signal(SIGXFSZ, SIG_IGN);
}

// Room for the descriptors of 256 conversions in flight.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max && limit.rlim_cur < 4096) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// --- the platform interface ---

Outcome Convert(const Job& job, bool invert, const std::function<void(TextStreamPtr)>& publish) {
    Input input;
    if (std::optional<Outcome> failure = OpenInput(job.input, input)) {
        return *failure;
    }
    Outcome outcome = job.target == Target::kStandardOutput ? ToStandardOutput(input, publish)
                                                            : ToFile(input, job.output, invert, publish);
    if (outcome.result == HOLVANE_NOT_DRAWN || outcome.result == HOLVANE_BAD_BIT_COUNT) {
        outcome.facts = FactsOf(Fd(input.fd));
    }
    return outcome;
}

RelayResult Relay(TextStream& stream, bool invert) {
    static std::unique_ptr<char[]> buffer;  // the main thread's, made when first needed
    bool splicing = !invert;
    for (;;) {
        ssize_t moved = 0;
        if (splicing) {
            moved = ::splice(Fd(stream.text), nullptr, stream.target, nullptr, kBlock, SPLICE_F_MOVE);
            if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
                splicing = false;  // a terminal, a file opened for appending: copy instead
                continue;
            }
            if (moved < 0 && errno == EAGAIN) {
                WaitWritable(stream.target);
                continue;
            }
        } else {
            if (!buffer) {
                buffer = std::make_unique<char[]>(kBlock);
            }
            moved = ::read(Fd(stream.text), buffer.get(), kBlock);
            if (moved > 0) {
                if (invert) {
                    InvertRamp(std::span<char>(buffer.get(), static_cast<std::size_t>(moved)));
                }
                moved = WriteAll(stream.target, buffer.get(), static_cast<std::size_t>(moved)) ? moved : -1;
            }
        }
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            const std::string where = stream.standardOutput ? "cannot write to standard output: "
                                                            : "cannot write the text to " + stream.name + ": ";
            return moved == 0 ? RelayResult{} : RelayResult{false, stream.standardOutput, where + ErrorText(errno)};
        }
    }
}

void Abandon(TextStreamPtr stream) noexcept {
    if (!stream) {
        return;
    }
    // Until the library has opened its end of the pipe, that open would wait
    // for a reader: its first bytes (or the end) say it has.
    char scratch[4096];
    while (::read(Fd(stream->text), scratch, sizeof scratch) < 0 && errno == EINTR) {
    }
    stream.reset();  // the library's next write fails with EPIPE
}

Outcome ProbeInput(const HostString& input) {
    struct stat info {};
    if (input == "-" || ::stat(input.c_str(), &info) != 0) {
        return input != "-" && errno == ENOENT ? Failure(HOLVANE_BITMAP_NOT_OPENED, "no such file") : Outcome{};
    }
    if (!S_ISREG(info.st_mode)) {
        return Outcome{};  // a FIFO is not opened: that would let its writer go
    }
    const UniqueFd file = Own(::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    char signature[2] = {};
    if (file && (::pread(Fd(file), signature, 2, 0) != 2 || signature[0] != 'B' || signature[1] != 'M')) {
        return Failure(HOLVANE_NOT_A_BMP, "not a BMP file");
    }
    return Outcome{};
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool IsDirectory(const HostString& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string NameForMessage(const HostString& name) { return name; }

void WriteStandardError(std::string_view text) noexcept { WriteAll(STDERR_FILENO, text.data(), text.size()); }

void WriteStandardOutput(std::string_view text) noexcept { WriteAll(STDOUT_FILENO, text.data(), text.size()); }

void PrepareWorkerThread() noexcept {
    // Signals are handled on the main thread, which waits for a worker to
    // finish a rename before it unlinks; SIGPIPE here means a pipe the main
    // thread gave up on, and write's EPIPE says so.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kHandledSignals) {
        sigaddset(&blocked, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

void ExitNow(int status) noexcept {
    RemovePendingNames();
    ::_exit(status);
}

}  // namespace bmp2txt

int main(int argc, char** argv) {
    bmp2txt::InstallSignalHandlers();
    bmp2txt::creationMask = ::umask(0);
    ::umask(bmp2txt::creationMask);
    bmp2txt::RaiseDescriptorLimit();
    try {
        return bmp2txt::RunHost(std::vector<bmp2txt::HostString>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        bmp2txt::WriteStandardError("bmp2txt: out of memory\n");
        return 6;
    }
}
