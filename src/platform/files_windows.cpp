#include <windows.h>

#include <algorithm>

#include "platform/files.h"

namespace holvane::platform {
namespace {

OwnedFile Own(HANDLE handle) { return OwnedFile(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {true, information.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

// Which file a path names, without reading it: an open for no access at
// all, which even a file without read permission allows.
FileIdentity IdentityOfPath(const NativePath& path) {
    OwnedFile probe = Own(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    return probe && GetFileInformationByHandle(probe.get(), &information) ? IdentityOf(information) : FileIdentity{};
}

bool Truncate(HANDLE handle) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

}  // namespace

void HandleCloser::operator()(void* handle) const noexcept { CloseHandle(handle); }

bool OpenInputFile(const NativePath& path, InputFile& input) {
    OwnedFile file = Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        input.identity = IdentityOfPath(path);
        return false;
    }
    input.identity = IdentityOf(information);
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
        return false;
    }
    input.file = std::move(file);
    input.length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool ReadInputAt(InputFile& input, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    std::uint32_t error = 0;
    return ReadHeldFileAt(input.file.get(), offset, into, got, error);
}

OutputOpen OpenOutputFile(const NativePath& path, const FileIdentity& bitmap, OutputFile& output) {
    // OPEN_ALWAYS does not truncate: if this is the bitmap, it must survive.
    OwnedFile file = Own(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return OutputOpen::kFailed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool described = GetFileInformationByHandle(file.get(), &information);
    if (described && bitmap.known && bitmap == IdentityOf(information)) {
        return OutputOpen::kIsTheBitmap;
    }
    // Windows refuses to open a read-only file for writing, but not where
    // the attribute is not enforced (Wine run as root): refused here too.
    if (described && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return OutputOpen::kFailed;
    }
    const bool truncatable = GetFileType(file.get()) == FILE_TYPE_DISK;
    LARGE_INTEGER size{};
    if (truncatable && (!GetFileSizeEx(file.get(), &size) || (size.QuadPart > 0 && !Truncate(file.get())))) {
        return OutputOpen::kFailed;
    }
    output.file = std::move(file);
    output.truncatable = truncatable;
    return OutputOpen::kOpened;
}

bool WriteOutput(OutputFile& output, std::span<const char> bytes) {
    std::uint32_t error = 0;
    return WriteHeldFile(output.file.get(), bytes, error);
}

void ReserveOutput(OutputFile&, std::uint64_t) {}

bool DiscardOutput(OutputFile& output) { return !output.truncatable || Truncate(output.file.get()); }

bool CloseOutput(OutputFile& output) {
    // No FlushFileBuffers: it forces the text to disk, which POSIX close
    // does not do either; write errors are seen by WriteFile.
    return CloseHandle(output.file.release()) != 0;
}

bool MeasureHeldFile(HeldFile file, std::uint64_t& length, std::uint32_t& error) {
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        error = GetLastError() != NO_ERROR ? GetLastError() : ERROR_NOT_SUPPORTED;
        return false;
    }
    if (!GetFileSizeEx(file, &size)) {
        error = GetLastError();
        return false;
    }
    length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool ReadHeldFileAt(HeldFile file, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got,
                    std::uint32_t& error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    DWORD arrived = 0;
    got = 0;
    if (!ReadFile(file, into.data(), wanted, &arrived, &at)) {
        error = GetLastError();
        return error == ERROR_HANDLE_EOF;
    }
    got = arrived;
    return true;
}

bool WriteHeldFile(HeldFile file, std::span<const char> bytes, std::uint32_t& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file, bytes.data() + written, wanted, &put, nullptr) || put == 0) {
            error = put == 0 && GetLastError() == NO_ERROR ? ERROR_WRITE_FAULT : GetLastError();
            return false;
        }
        written += put;
    }
    return true;
}

}  // namespace holvane::platform
