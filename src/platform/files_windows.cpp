#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "platform/files.h"

namespace holvane::platform {
namespace {

std::atomic<long> inputLengthSkew{0};  // lock-free on 32-bit targets too

// Hands a Win32 handle to a FILE, which then owns it.
FileHandle AdoptHandle(HANDLE handle, int flags, const char* mode) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) {
        _close(descriptor);
        return nullptr;
    }
    return FileHandle(file);
}

HANDLE HandleOf(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.get())));
}

bool SameFile(HANDLE handle, const NativePath& other) {
    HANDLE probe = CreateFileW(other.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    const bool same = GetFileInformationByHandle(handle, &first) && GetFileInformationByHandle(probe, &second) &&
                      first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                      first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    CloseHandle(probe);
    return same;
}

bool Truncate(HANDLE handle) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

}  // namespace

bool OpenInputFile(const NativePath& path, InputFile& input) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        return false;
    }
    const std::int64_t length = size.QuadPart + inputLengthSkew.load();
    input.length = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    input.file = AdoptHandle(handle, _O_RDONLY | _O_BINARY, "rb");
    return input.file != nullptr;
}

bool ReadInputAt(InputFile& input, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& received) {
    HANDLE handle = HandleOf(input.file);
    received = 0;
    while (received < buffer.size()) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + received;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - received, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle, buffer.data() + received, wanted, &got, &at)) {
            return GetLastError() == ERROR_HANDLE_EOF;
        }
        if (got == 0) {
            break;
        }
        received += got;
    }
    return true;
}

OutputOpen OpenOutputFile(const NativePath& path, const NativePath* bitmap, OutputFile& output) {
    // OPEN_ALWAYS does not truncate: if this is the bitmap, it must survive.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return OutputOpen::kFailed;
    }
    if (bitmap != nullptr && SameFile(handle, *bitmap)) {
        CloseHandle(handle);
        return OutputOpen::kIsTheBitmap;
    }
    output.truncatable = GetFileType(handle) == FILE_TYPE_DISK;
    if (output.truncatable && !Truncate(handle)) {
        CloseHandle(handle);
        return OutputOpen::kFailed;
    }
    output.file = AdoptHandle(handle, _O_WRONLY | _O_BINARY, "wb");
    return output.file != nullptr ? OutputOpen::kOpened : OutputOpen::kFailed;
}

bool WriteOutput(OutputFile& output, std::span<const char> bytes) {
    HANDLE handle = HandleOf(output.file);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle, bytes.data() + written, wanted, &put, nullptr) || put == 0) {
            return false;
        }
        written += put;
    }
    return true;
}

void DiscardOutput(OutputFile& output) {
    if (output.file && output.truncatable) {
        Truncate(HandleOf(output.file));
    }
}

bool CloseOutput(OutputFile& output) {
    if (!output.file) {
        return false;
    }
    const bool flushed = FlushFileBuffers(HandleOf(output.file)) || !output.truncatable;
    return std::fclose(output.file.release()) == 0 && flushed;
}

void testing::SetInputLengthSkew(long delta) noexcept { inputLengthSkew.store(delta); }

}  // namespace holvane::platform
