// The thin layer over the OS for the two files of a conversion. Descriptors
// and handles are owned directly: no stdio stream, whose allocations would
// escape the library's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file_identity.h"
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
    FileIdentity identity;     // known whenever the path names a file, opened or not
};

// False when the path cannot be opened for reading or is not a regular file
// (a directory, FIFO or device is refused before it is opened, since
// opening one can have effects of its own). `input.identity` then still
// says which file the path names, if any, so that it is never taken for
// the text file.
bool OpenInputFile(const NativePath& path, InputFile& input);

// Reads up to into.size() bytes at `offset`; `got` says how many arrived.
// False on a read error.
bool ReadInputAt(InputFile& input, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got);

// ---- The text file.

struct OutputFile {
    OwnedFile file;
    bool truncatable = false;  // a regular file, so a failure can empty it again
#if !defined(_WIN32)
    OwnedFile writeBack;          // a duplicate, closed first: see CloseOutput
    bool pipe = false;            // a FIFO or pipe, whose reader may go
    std::uint64_t written = 0;    // bytes so far
    std::uint64_t sizeLimit = 0;  // the process's file size limit, for a regular file
#endif
};

enum class OutputOpen { kOpened, kFailed, kIsTheBitmap };

// Opens or creates the text file without truncating it; refuses it when it
// is the file `bitmap` identifies, judged on the open file; only then
// empties it. FIFOs, pipes, terminals and other character devices are
// written as they are; a FIFO that nobody reads fails at once, and a block
// device (a disk) is refused.
OutputOpen OpenOutputFile(const NativePath& path, const FileIdentity& bitmap, OutputFile& output);

// False when the bytes could not all be written: a write error, a reader
// that has gone (without SIGPIPE), or a file that would pass the process's
// size limit (without SIGXFSZ: nothing past the limit is attempted).
bool WriteOutput(OutputFile& output, std::span<const char> bytes);

// Sets room aside for a text of `bytes` bytes where the file system can
// (Linux), so that its blocks are allocated in one go; a hint, never fails.
void ReserveOutput(OutputFile& output, std::uint64_t bytes);

// Empties the text file again after a failure; false when that failed.
bool DiscardOutput(OutputFile& output);

// Closes the text file; false when its bytes may not have been stored, in
// which case it is emptied first where the OS reports that in time.
bool CloseOutput(OutputFile& output);

// ---- A descriptor or handle that the caller holds and closes.

#if defined(_WIN32)
using HeldFile = void*;  // a HANDLE
#else
using HeldFile = int;
#endif

// The length of a file read at offsets (UINT64_MAX for a device, which has
// none), or false with `error` set when it cannot be read at offsets
// (a pipe) or described at all.
bool MeasureHeldFile(HeldFile file, std::uint64_t& length, std::uint32_t& error);

// Which file a descriptor or handle is; not known when it cannot be said.
FileIdentity IdentityOfHeldFile(HeldFile file);

// Reads up to into.size() bytes at `offset`; `got` says how many arrived.
// False on a read error, with `error` set.
bool ReadHeldFileAt(HeldFile file, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got,
                    std::uint32_t& error);

// Writes every byte at the file's own position, waiting for a non-blocking
// one to take them; false with `error` set on failure. A pipe whose reader
// has gone, or a write past the file size limit, fails with EPIPE or EFBIG
// and raises no signal.
bool WriteHeldFile(HeldFile file, std::span<const char> bytes, std::uint32_t& error);

// Room for `bytes` more of a regular file from where it is written, its size
// kept, where the file system can (Linux): a file renamed over another once
// written then has its blocks, instead of allocating them in the rename.
void ReserveHeldFile(HeldFile file, std::uint64_t bytes);

}  // namespace holvane::platform
