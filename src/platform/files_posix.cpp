#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/files.h"

namespace holvane::platform {
namespace {

FileIdentity IdentityOf(const struct stat& info) {
    return {true, true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// O_NONBLOCK keeps an open from waiting on a FIFO's other end. A file under
// a lease (an NFS delegation, a Samba oplock) refuses such an open instead
// of waiting for the lease to be given back: that wait is fine.
int OpenWithoutWaitingOnFifos(const NativePath& path, int flags, mode_t mode = 0) {
    const int descriptor = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    if (descriptor < 0 && errno == EWOULDBLOCK) {
        return ::open(path.c_str(), flags, mode);
    }
    return descriptor;
}

bool WriteAll(int descriptor, std::span<const char> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

// A signal that a failed write raises (SIGPIPE for a reader that has gone,
// SIGXFSZ past the file size limit) would end the host's whole process;
// the library says 3 instead. The signal is held on this thread for the
// write, and one that the write raised is taken back.
template <class Write>
bool WriteHoldingSignal(int signal, int raisedBy, Write write) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, signal);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &held, &previous) != 0) {
        return write();
    }
    sigset_t pending;
    sigemptyset(&pending);
    const bool alreadyPending = sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
    const bool written = write();
    const int error = errno;
    if (!written && error == raisedBy && !alreadyPending) {
        const timespec noWait{};
        while (sigtimedwait(&held, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

bool WriteToPipe(int descriptor, std::span<const char> bytes) {
    return WriteHoldingSignal(SIGPIPE, EPIPE, [&] { return WriteAll(descriptor, bytes); });
}

// WriteAll, waiting whenever a non-blocking descriptor is full.
bool WriteWaiting(int descriptor, std::span<const char> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{descriptor, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            errno = put == 0 ? EIO : errno;
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

std::uint64_t FileSizeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

void DescriptorCloser::operator()(Descriptor descriptor) const noexcept {
    // close() is a cancellation point, and a destructor cannot unwind: a
    // cancellation that arrives now waits for the caller's next point.
    int state = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    ::close(descriptor.value);
    ::pthread_setcancelstate(state, nullptr);
}

bool OpenInputFile(const NativePath& path, InputFile& input) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        return false;
    }
    input.identity = IdentityOf(named);
    if (!S_ISREG(named.st_mode)) {
        return false;
    }
    OwnedFile file(Descriptor(OpenWithoutWaitingOnFifos(path, O_RDONLY | O_NOCTTY | O_CLOEXEC)));
    struct stat opened {};
    if (!file || ::fstat(file.get().value, &opened) != 0) {
        return false;
    }
    // The file that is read is the one that counts, should the name have moved.
    input.identity = IdentityOf(opened);
    if (!S_ISREG(opened.st_mode)) {
        return false;
    }
    input.file = std::move(file);
    input.length = static_cast<std::uint64_t>(opened.st_size);
    return true;
}

bool ReadInputAt(InputFile& input, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    got = 0;
    ssize_t arrived = -1;
    do {
        arrived = ::pread(input.file.get().value, into.data(), into.size(), static_cast<off_t>(offset));
    } while (arrived < 0 && errno == EINTR);
    if (arrived < 0) {
        return false;
    }
    got = static_cast<std::size_t>(arrived);
    return true;
}

OutputOpen OpenOutputFile(const NativePath& path, const FileIdentity& bitmap, OutputFile& output) {
    // No O_TRUNC yet: if this is the bitmap, it must survive. A FIFO
    // without a reader fails at once instead of waiting for one.
    OwnedFile file(Descriptor(OpenWithoutWaitingOnFifos(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666)));
    struct stat text {};
    if (!file || ::fstat(file.get().value, &text) != 0 || S_ISBLK(text.st_mode)) {
        return OutputOpen::kFailed;
    }
    if (SameFile(bitmap, IdentityOf(text))) {
        return OutputOpen::kIsTheBitmap;
    }
    const int flags = ::fcntl(file.get().value, F_GETFL);
    if (flags < 0 || ::fcntl(file.get().value, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return OutputOpen::kFailed;
    }
    // Taken now, while a failure still leaves the text file as it was.
    OwnedFile writeBack(Descriptor(::fcntl(file.get().value, F_DUPFD_CLOEXEC, 0)));
    if (!writeBack) {
        return OutputOpen::kFailed;
    }
    // A new or empty file is not truncated: on ext4, truncating a file marks
    // it as replaced, and its text is then pushed to disk at close.
    const bool truncatable = S_ISREG(text.st_mode);
    if (truncatable && text.st_size > 0 && ::ftruncate(file.get().value, 0) != 0) {
        return OutputOpen::kFailed;
    }
    output.file = std::move(file);
    output.writeBack = std::move(writeBack);
    output.truncatable = truncatable;
    output.pipe = S_ISFIFO(text.st_mode) || S_ISSOCK(text.st_mode);
    output.written = 0;
    output.sizeLimit = truncatable ? FileSizeLimit() : UINT64_MAX;
    return OutputOpen::kOpened;
}

bool WriteOutput(OutputFile& output, std::span<const char> bytes) {
    if (bytes.size() > output.sizeLimit - output.written) {
        return false;
    }
    const int descriptor = output.file.get().value;
    if (!(output.pipe ? WriteToPipe(descriptor, bytes) : WriteAll(descriptor, bytes))) {
        return false;
    }
    output.written += bytes.size();
    return true;
}

void ReserveOutput([[maybe_unused]] OutputFile& output, [[maybe_unused]] std::uint64_t bytes) {
#if defined(__linux__)
    // The size stays as it is; a file system that cannot do this says so,
    // and the text is written all the same.
    // From where the text now ends: the room is asked for a window at a time.
    const int file = output.file.get().value;
    const off_t position = ::lseek(file, 0, SEEK_CUR);
    if (output.truncatable && position >= 0 && bytes <= output.sizeLimit - std::min<std::uint64_t>(output.sizeLimit, static_cast<std::uint64_t>(position))) {
        [[maybe_unused]] const int ignored = ::fallocate(file, FALLOC_FL_KEEP_SIZE, position, static_cast<off_t>(bytes));
    }
#endif
}

bool DiscardOutput(OutputFile& output) {
    return !output.truncatable || ::ftruncate(output.file.get().value, 0) == 0;
}

bool CloseOutput(OutputFile& output) {
    // Some file systems (network ones, FUSE) report a failed write-back only
    // when a descriptor is closed. Closing the duplicate first hears of it
    // while the file can still be emptied.
    if (::close(output.writeBack.release().value) != 0) {
        DiscardOutput(output);
        output.file.reset();
        return false;
    }
    return ::close(output.file.release().value) == 0;
}

bool MeasureHeldFile(HeldFile file, std::uint64_t& length, std::uint32_t& error) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        error = static_cast<std::uint32_t>(errno);
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        length = static_cast<std::uint64_t>(info.st_size);
        return true;
    }
    // Whatever can be read at offsets has a position to seek.
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::lseek(file, 0, SEEK_CUR) < 0) {
        error = ESPIPE;
        return false;
    }
    length = UINT64_MAX;
    return true;
}

FileIdentity IdentityOfHeldFile(HeldFile file) {
    struct stat info {};
    return ::fstat(file, &info) == 0 ? IdentityOf(info) : FileIdentity{};
}

bool ReadHeldFileAt(HeldFile file, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got,
                    std::uint32_t& error) {
    got = 0;
    ssize_t arrived = -1;
    do {
        arrived = ::pread(file, into.data(), into.size(), static_cast<off_t>(offset));
    } while (arrived < 0 && errno == EINTR);
    if (arrived < 0) {
        error = static_cast<std::uint32_t>(errno);
        return false;
    }
    got = static_cast<std::size_t>(arrived);
    return true;
}

void ReserveHeldFile([[maybe_unused]] HeldFile file, [[maybe_unused]] std::uint64_t bytes) {
#if defined(__linux__)
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    const int flags = ::fcntl(file, F_GETFL);
    const off_t position = flags >= 0 && (flags & O_APPEND) != 0 ? info.st_size : ::lseek(file, 0, SEEK_CUR);
    // Past the file size limit it would raise SIGXFSZ; a small text's few
    // blocks cost nothing much to allocate later.
    if (bytes >= 65536 && position >= 0 && bytes <= FileSizeLimit() - static_cast<std::uint64_t>(position)) {
        [[maybe_unused]] const int ignored = ::fallocate(file, FALLOC_FL_KEEP_SIZE, position, static_cast<off_t>(bytes));
    }
#endif
}

bool WriteHeldFile(HeldFile file, std::span<const char> bytes, std::uint32_t& error) {
    const bool written = WriteHoldingSignal(SIGXFSZ, EFBIG, [&] {
        return WriteHoldingSignal(SIGPIPE, EPIPE, [&] { return WriteWaiting(file, bytes); });
    });
    if (!written) {
        error = static_cast<std::uint32_t>(errno);
    }
    return written;
}

}  // namespace holvane::platform
