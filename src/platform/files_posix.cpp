#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/files.h"

namespace holvane::platform {
namespace {

std::atomic<long> inputLengthSkew{0};  // lock-free on 32-bit targets too

// Owns a descriptor until it is handed to a FILE.
FileHandle AdoptDescriptor(int descriptor, const char* mode) {
    std::FILE* file = ::fdopen(descriptor, mode);
    if (file == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    // Our own buffers are large; a second copy through stdio buys nothing.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return FileHandle(file);
}

}  // namespace

bool OpenInputFile(const NativePath& path, InputFile& input) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return false;
    }
    std::int64_t length = static_cast<std::int64_t>(info.st_size) + inputLengthSkew.load();
    input.length = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    input.file = AdoptDescriptor(descriptor, "rb");
    return input.file != nullptr;
}

bool ReadInputAt(InputFile& input, std::uint64_t offset, std::span<std::uint8_t> buffer,
                 std::size_t& received) {
    int descriptor = ::fileno(input.file.get());
    received = 0;
    while (received < buffer.size()) {
        ssize_t got = ::pread(descriptor, buffer.data() + received, buffer.size() - received,
                              static_cast<off_t>(offset + received));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        received += static_cast<std::size_t>(got);
    }
    return true;
}

OutputOpen OpenOutputFile(const NativePath& path, const NativePath* bitmap, OutputFile& output) {
    // No O_TRUNC yet: if this is the bitmap, it must survive.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return OutputOpen::kFailed;
    }
    struct stat text {};
    struct stat image {};
    if (::fstat(descriptor, &text) != 0) {
        ::close(descriptor);
        return OutputOpen::kFailed;
    }
    if (bitmap != nullptr && ::stat(bitmap->c_str(), &image) == 0 && image.st_dev == text.st_dev &&
        image.st_ino == text.st_ino) {
        ::close(descriptor);
        return OutputOpen::kIsTheBitmap;
    }
    output.truncatable = S_ISREG(text.st_mode);
    if (output.truncatable && ::ftruncate(descriptor, 0) != 0) {
        ::close(descriptor);
        return OutputOpen::kFailed;
    }
    output.file = AdoptDescriptor(descriptor, "wb");
    return output.file != nullptr ? OutputOpen::kOpened : OutputOpen::kFailed;
}

bool WriteOutput(OutputFile& output, std::span<const char> bytes) {
    int descriptor = ::fileno(output.file.get());
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(descriptor, bytes.data() + written, bytes.size() - written);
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

void DiscardOutput(OutputFile& output) {
    if (output.file && output.truncatable) {
        [[maybe_unused]] int ignored = ::ftruncate(::fileno(output.file.get()), 0);
    }
}

bool CloseOutput(OutputFile& output) {
    return output.file && std::fclose(output.file.release()) == 0;
}

void testing::SetInputLengthSkew(long delta) noexcept { inputLengthSkew.store(delta); }

}  // namespace holvane::platform
