/*
 * Carries out the library call on open descriptors and turns errno values into the words and
 * result codes of an Outcome. The library takes paths, so CallLibrary names each descriptor
 * through /proc and, when an open fails, works out afterwards whether descriptors or /proc were
 * lacking. WriteAll reports through errno, which callers must read before another call changes it.
 */
#include "posix/files.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "holvane/bmp2txt.h"
#include "messages.h"

namespace bmp2txt::posix {
namespace {

// Whether three more descriptors can be had: the library holds the bitmap,
// the text and a second descriptor of the text at once.
bool OutOfDescriptors() {
    // Each copy is tried only if the one before it succeeded, so errno still holds the first
    // failure when it is tested. The copies close on return.
    const UniqueFd first = Own(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    const UniqueFd second = Own(first ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1);
    const UniqueFd third = Own(second ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1);
    return !third && (errno == EMFILE || errno == ENFILE);
}

}  // namespace

// The descriptor must stay open until the path has been opened.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string ErrorText(int error) {
    if (error == EMFILE || error == ENFILE) {
        return "too many open files";
    }
    char buffer[128];
    // This is the GNU strerror_r, which returns the text and may leave the buffer unused; its
    // result must be used, not the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string Quoted(const std::string& name) { return QuoteName(name); }

Outcome Failure(int result, std::string reason) { return Outcome{result, std::move(reason), {}}; }

Outcome InputFailure(const std::string& what, int error) {
    return Failure(error == ENOMEM ? HOLVANE_NO_MEMORY : HOLVANE_BITMAP_NOT_OPENED, what + ": " + ErrorText(error));
}

Outcome OutputFailure(const std::string& output, int error) {
    return Failure(error == ENOMEM ? HOLVANE_NO_MEMORY : HOLVANE_TEXT_NOT_WRITTEN,
                   "cannot write the text to " + Quoted(output) + ": " + ErrorText(error));
}

// The result of poll is not needed: WriteAll tries again either way, and write then reports any
// real error.
void WaitWritable(int fd) {
    pollfd wanted{fd, POLLOUT, 0};
    ::poll(&wanted, 1, -1);
}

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
            // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
            errno = put == 0 ? EIO : errno;
            return false;
        }
        // A short write goes on from where it stopped: 65536 bytes put out of 1048576 leave
        // 983040.
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

Outcome CallLibrary(int bitmap, int text) {
    Outcome outcome{holvane_bitmap2txt_utf8(ProcPath(bitmap).c_str(), ProcPath(text).c_str()), {}, {}};
    const bool openFailed = outcome.result == HOLVANE_BITMAP_NOT_OPENED || outcome.result == HOLVANE_TEXT_NOT_WRITTEN;
    // Probed after the library has returned and released its own descriptors. If neither cause is
    // found, reason stays empty and the result code speaks alone.
    if (openFailed && OutOfDescriptors()) {
        outcome.reason = "the library could not open its files: too many open files";
    } else if (openFailed && ::access("/proc/self/fd", F_OK) != 0) {
        outcome.reason = "the library could not open its files: /proc is not mounted";
    }
    return outcome;
}

}  // namespace bmp2txt::posix
