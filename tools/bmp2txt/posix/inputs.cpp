#include "posix/inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <span>

#include "bitmap_facts.h"
#include "holvane/bmp2txt.h"

namespace bmp2txt::posix {
namespace {

constexpr std::uint64_t kLargestBitmap = 0xFFFFFFFFu;  // the most a BMP's 32-bit bfSize can declare

std::mutex standardInputMutex;  // two "-" operands on two threads read it in turn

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

// Copies a stream into a file without a name that vanishes with the process.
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
        if (got < 0 && errno == EAGAIN) {
            WaitReadable(from);  // a pipe its writer made non-blocking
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

std::optional<Outcome> OpenStandardInput(Input& input) {
    const std::lock_guard lock(standardInputMutex);
    if (::fstat(STDIN_FILENO, &input.identity) != 0) {
        return InputFailure("cannot read standard input", errno);
    }
    if (S_ISDIR(input.identity.st_mode)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, "standard input is a directory");
    }
    // A regular file is read where it is, unless something has read part of it.
    if (S_ISREG(input.identity.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        input.fd = Own(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
        return input.fd ? std::nullopt : std::optional(InputFailure("cannot read standard input", errno));
    }
    return Spool(STDIN_FILENO, input.fd);
}

}  // namespace

std::optional<Outcome> OpenInput(const std::string& name, Input& input) {
    if (name == "-") {
        return OpenStandardInput(input);
    }
    // O_NONBLOCK: a FIFO must not hold up the open; its writer is waited for below.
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
    // A pipe such as <(...), or a FIFO.
    const UniqueFd fifo = std::move(input.fd);
    if (!WaitForWriter(Fd(fifo))) {
        return InputFailure("cannot read", errno);
    }
    return Spool(Fd(fifo), input.fd);
}

Outcome ProbeInput(const std::string& name) {
    struct stat info {};
    if (name == "-" || ::stat(name.c_str(), &info) != 0) {
        return name != "-" && errno == ENOENT ? Failure(HOLVANE_BITMAP_NOT_OPENED, "no such file") : Outcome{};
    }
    if (!S_ISREG(info.st_mode)) {
        return Outcome{};  // a FIFO is not opened: that would let its writer go
    }
    const UniqueFd file = Own(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    char signature[2] = {};
    if (file && (::pread(Fd(file), signature, 2, 0) != 2 || signature[0] != 'B' || signature[1] != 'M')) {
        return Failure(HOLVANE_NOT_A_BMP, "not a BMP file");
    }
    return Outcome{};
}

BitmapFacts FactsOf(int fd) {
    unsigned char start[kBitmapFactsBytes];
    const ssize_t got = ::pread(fd, start, sizeof start, 0);
    return ParseBitmapFacts(std::span<const unsigned char>(start, got > 0 ? static_cast<std::size_t>(got) : 0));
}

}  // namespace bmp2txt::posix
