#include "posix/streams.h"

#include <fcntl.h>

#include <cerrno>
#include <span>

#include "holvane/bmp2txt.h"
#include "invert.h"

namespace bmp2txt {

struct TextStream {
    posix::UniqueFd text;   // the read end of the library's pipe
    posix::UniqueFd owned;  // the target, unless it is standard output
    int target = STDOUT_FILENO;
    bool standardOutput = true;
    std::string name;       // for messages: the output, quoted
};

void TextStreamCloser::operator()(TextStream* stream) const noexcept { delete stream; }

namespace posix {
namespace {

// The library writes into a pipe; the main thread relays it to `target`
// (standard output when null).
Outcome ToStream(const Input& input, UniqueFd target, const std::string& name, const Publish& publish) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot make a pipe: " + ErrorText(errno));
    }
    UniqueFd readEnd = Own(ends[0]);
    const UniqueFd writeEnd = Own(ends[1]);
    ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kBlock));  // fewer, larger writes; the default works too
    const bool standardOutput = !target;
    const int targetFd = standardOutput ? STDOUT_FILENO : Fd(target);
    publish(TextStreamPtr(new TextStream{std::move(readEnd), std::move(target), targetFd, standardOutput, name}));
    return CallLibrary(Fd(input.fd), Fd(writeEnd));
    // Our write end closes here; with the library's closed too, the relay sees the end.
}

}  // namespace

Outcome ToStandardOutput(const Input& input, const Publish& publish) {
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write to standard output: " + ErrorText(errno));
    }
    if (SameFile(output, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "standard output is this very file; refused");
    }
    return ToStream(input, nullptr, "standard output", publish);
}

Outcome ToDevice(const Input& input, const std::string& path, const std::string& output, const Publish& publish) {
    // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) instead of waiting.
    UniqueFd target = Own(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int error = errno;
    struct stat info {};
    // ENXIO means no reader only for a FIFO; /dev/tty without a terminal, a socket file give it too.
    if (!target && error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write the text to " + Quoted(output) + ": no process reads it");
    }
    if (!target) {
        return OutputFailure(output, error);
    }
    if (::fstat(Fd(target), &info) != 0) {
        return OutputFailure(output, errno);
    }
    if (SameFile(info, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "the output " + Quoted(output) + " is this very file; refused");
    }
    ::fcntl(Fd(target), F_SETFL, ::fcntl(Fd(target), F_GETFL) & ~O_NONBLOCK);
    return ToStream(input, std::move(target), Quoted(output), publish);
}

Outcome ToDescriptor(const Input& input, int fd, const std::string& output, const Publish& publish) {
    // Every descriptor the host opens is close-on-exec, none it was given
    // is: the shell's >&N would not find one of ours (a spooled input) either.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
        return OutputFailure(output, EBADF);
    }
    UniqueFd target = Own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat info {};
    if (!target || ::fstat(Fd(target), &info) != 0) {
        return OutputFailure(output, errno);
    }
    if (SameFile(info, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "the output " + Quoted(output) + " is this very file; refused");
    }
    return ToStream(input, std::move(target), Quoted(output), publish);
}

}  // namespace posix

RelayResult Relay(TextStream& stream, bool invert) {
    using posix::Fd;
    static std::unique_ptr<char[]> buffer;  // the main thread's, made when first needed
    bool splicing = !invert;
    for (;;) {
        ssize_t moved = 0;
        if (splicing) {
            moved = ::splice(Fd(stream.text), nullptr, stream.target, nullptr, posix::kBlock, SPLICE_F_MOVE);
            if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
                splicing = false;  // a terminal, a file opened for appending: copy instead
                continue;
            }
            if (moved < 0 && errno == EAGAIN) {
                posix::WaitWritable(stream.target);
                continue;
            }
        } else {
            if (!buffer) {
                buffer = std::make_unique<char[]>(posix::kBlock);
            }
            moved = ::read(Fd(stream.text), buffer.get(), posix::kBlock);
            if (moved > 0) {
                if (invert) {
                    InvertRamp(std::span<char>(buffer.get(), static_cast<std::size_t>(moved)));
                }
                moved = posix::WriteAll(stream.target, buffer.get(), static_cast<std::size_t>(moved)) ? moved : -1;
            }
        }
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        // A file system may report a failed write only when the file is
        // closed (NFS, FUSE): our own descriptor of the output is closed here.
        if (moved == 0 && stream.owned && ::close(stream.owned.release().fd) != 0 && errno != EINTR) {
            moved = -1;
        }
        if (moved <= 0) {
            const std::string where = stream.standardOutput ? "cannot write to standard output: "
                                                            : "cannot write the text to " + stream.name + ": ";
            return moved == 0 ? RelayResult{} : RelayResult{false, stream.standardOutput, where + posix::ErrorText(errno)};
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
    while (::read(posix::Fd(stream->text), scratch, sizeof scratch) < 0 && errno == EINTR) {
    }
    stream.reset();  // the library's next write fails with EPIPE
}

}  // namespace bmp2txt
