// The thin layer over the OS for the two files of a conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "platform/memory.h"
#include "platform/paths.h"

namespace holvane::platform {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// ---- The bitmap: a regular file, read once.

struct InputFile {
    FileHandle file;
    std::uint64_t length = 0;  // taken once, when opened; no more is ever read
};

// False when the path cannot be opened for reading or is not a regular file
// (a directory, FIFO or device is refused at once, without waiting).
bool OpenInputFile(const NativePath& path, InputFile& input);

// Reads up to buffer.size() bytes from `offset`; `received` says how many
// arrived, fewer at the end of the file. False on a read error.
bool ReadInputAt(InputFile& input, std::uint64_t offset, std::span<std::uint8_t> buffer,
                 std::size_t& received);

// ---- The text file.

struct OutputFile {
    FileHandle file;
    bool truncatable = false;  // a regular file, so a failure can empty it again
};

enum class OutputOpen { kOpened, kFailed, kIsTheBitmap };

// Opens or creates the text file; refuses it, before truncating anything,
// when it is the same file as `bitmap` (when given); then empties it.
OutputOpen OpenOutputFile(const NativePath& path, const NativePath* bitmap, OutputFile& output);

bool WriteOutput(OutputFile& output, std::span<const char> bytes);

// Empties the text file again after a failure; best effort.
void DiscardOutput(OutputFile& output);

// Closes the text file; false when the last bytes could not be stored.
bool CloseOutput(OutputFile& output);

namespace testing {
// Pretends that the bitmap's length, as taken at open, differs from the
// file's real length by `delta` bytes: as if it grew or shrank after that.
void SetInputLengthSkew(long delta) noexcept;
}  // namespace testing

}  // namespace holvane::platform
