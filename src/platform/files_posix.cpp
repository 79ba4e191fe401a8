#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace holvane::platform {
namespace {

bool SameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void DescriptorCloser::operator()(Descriptor descriptor) const noexcept { ::close(descriptor.value); }

bool OpenInputFile(const NativePath& path, InputFile& input) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    OwnedFile file(Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
    struct stat info {};
    if (!file || ::fstat(file.get().value, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    input.file = std::move(file);
    input.length = static_cast<std::uint64_t>(info.st_size);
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

OutputOpen OpenOutputFile(const NativePath& path, const InputFile* bitmap, OutputFile& output) {
    // No O_TRUNC yet: if this is the bitmap, it must survive. O_NONBLOCK: a
    // FIFO without a reader fails at once instead of waiting for one.
    OwnedFile file(Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)));
    struct stat text {};
    if (!file || ::fstat(file.get().value, &text) != 0) {
        return OutputOpen::kFailed;
    }
    struct stat image {};
    if (bitmap != nullptr && ::fstat(bitmap->file.get().value, &image) == 0 && SameFile(image, text)) {
        return OutputOpen::kIsTheBitmap;
    }
    const int flags = ::fcntl(file.get().value, F_GETFL);
    if (flags < 0 || ::fcntl(file.get().value, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return OutputOpen::kFailed;
    }
    // A new or empty file is not truncated: on ext4, truncating a file marks
    // it as replaced, and its text is then pushed to disk at close.
    const bool truncatable = S_ISREG(text.st_mode);
    if (truncatable && text.st_size > 0 && ::ftruncate(file.get().value, 0) != 0) {
        return OutputOpen::kFailed;
    }
    output.file = std::move(file);
    output.truncatable = truncatable;
    return OutputOpen::kOpened;
}

bool WriteOutput(OutputFile& output, std::span<const char> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(output.file.get().value, bytes.data() + written, bytes.size() - written);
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

void ReserveOutput([[maybe_unused]] OutputFile& output, [[maybe_unused]] std::uint64_t bytes) {
#if defined(__linux__)
    // The size stays as it is; a file system that cannot do this says so,
    // and the text is written all the same.
    if (output.truncatable) {
        [[maybe_unused]] const int ignored =
            ::fallocate(output.file.get().value, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
    }
#endif
}

bool DiscardOutput(OutputFile& output) {
    return !output.truncatable || ::ftruncate(output.file.get().value, 0) == 0;
}

bool CloseOutput(OutputFile& output) {
    // Some file systems (network ones, FUSE) report a failed write-back only
    // when a descriptor is closed. Closing a duplicate first hears of it
    // while the file can still be emptied.
    const int duplicate = ::fcntl(output.file.get().value, F_DUPFD_CLOEXEC, 0);
    if (duplicate >= 0 && ::close(duplicate) != 0) {
        DiscardOutput(output);
        output.file.reset();
        return false;
    }
    return ::close(output.file.release().value) == 0;
}

}  // namespace holvane::platform
