// The thin layer over the OS for the two files of a conversion. Descriptors
// and handles are owned directly: no stdio stream, whose allocations would
// escape the library's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/paths.h"

namespace holvane::platform {

#if defined(_WIN32)
struct HandleCloser {
    void operator()(void* handle) const noexcept;
};
using OwnedFile = std::unique_ptr<void, HandleCloser>;  // a HANDLE; never INVALID_HANDLE_VALUE
#else
// A descriptor in the shape unique_ptr takes for its pointer: -1 is null.
struct Descriptor {
    int value = -1;
    Descriptor() = default;
    Descriptor(std::nullptr_t) {}
    explicit Descriptor(int descriptor) : value(descriptor) {}
    explicit operator bool() const { return value >= 0; }
    friend bool operator==(Descriptor, Descriptor) = default;
};
struct DescriptorCloser {
    using pointer = Descriptor;
    void operator()(Descriptor descriptor) const noexcept;
};
using OwnedFile = std::unique_ptr<Descriptor, DescriptorCloser>;
#endif

// ---- The bitmap: a regular file, read at offsets.

struct InputFile {
    OwnedFile file;
    std::uint64_t length = 0;  // taken once, when opened; no more is ever read
};

// False when the path cannot be opened for reading or is not a regular file
// (a directory, FIFO or device is refused at once, without waiting).
bool OpenInputFile(const NativePath& path, InputFile& input);

// Reads up to into.size() bytes at `offset`; `got` says how many arrived.
// False on a read error.
bool ReadInputAt(InputFile& input, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got);

// ---- The text file.

struct OutputFile {
    OwnedFile file;
    bool truncatable = false;  // a regular file, so a failure can empty it again
};

enum class OutputOpen { kOpened, kFailed, kIsTheBitmap };

// Opens or creates the text file without truncating it; refuses it when it
// is the open `bitmap` itself (when given), judged on the two open files;
// only then empties it. FIFOs, pipes and terminals are written as they are;
// a FIFO that nobody reads fails at once.
OutputOpen OpenOutputFile(const NativePath& path, const InputFile* bitmap, OutputFile& output);

bool WriteOutput(OutputFile& output, std::span<const char> bytes);

// Sets room aside for a text of `bytes` bytes where the file system can
// (Linux), so that its blocks are allocated in one go; a hint, never fails.
void ReserveOutput(OutputFile& output, std::uint64_t bytes);

// Empties the text file again after a failure; false when that failed.
bool DiscardOutput(OutputFile& output);

// Closes the text file; false when its bytes may not have been stored, in
// which case it is emptied first where the OS reports that in time.
bool CloseOutput(OutputFile& output);

}  // namespace holvane::platform
