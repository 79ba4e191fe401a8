#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/files.h"

namespace holvane::platform {
namespace {

OwnedFile Own(HANDLE handle) { return OwnedFile(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {true, true, information.dwVolumeSerialNumber,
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

// What a path names in the Win32 device namespace, judged on its full form
// (in which "COM1" is \\.\COM1): opening a disk, a volume or a pipe has
// effects of its own, so such names are told apart before any open.
enum class DeviceName { kNone, kDisk, kPipe, kOther };

// A drive ("C:"), a disk or partition, a volume: what holds a file system.
bool IsStorage(const std::wstring& device) {
    const bool drive = device.size() == 2 && std::iswalpha(device[0]) && device[1] == L':';
    for (const wchar_t* prefix : {L"physicaldrive", L"harddisk", L"volume{", L"cdrom", L"tape", L"globalroot"}) {
        if (device.starts_with(prefix)) {
            return true;
        }
    }
    return drive;
}

std::wstring Lowered(std::wstring text) {
    for (wchar_t& c : text) {
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

// A path's first component, and in `after` what follows its separator.
std::wstring FirstPart(const std::wstring& rest, std::wstring& after) {
    const std::size_t separator = rest.find(L'\\');
    after = separator == std::wstring::npos ? std::wstring() : rest.substr(separator + 1);
    return rest.substr(0, separator);
}

// `path` is full, as ToNativePath gives it.
DeviceName DeviceNamed(const NativePath& path) {
    const std::wstring full = Lowered(path);
    std::wstring rest;
    if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\??\\")) {
        rest = full.substr(4);
    } else if (full.starts_with(L"\\\\")) {
        rest = L"unc\\" + full.substr(2);
    } else {
        return DeviceName::kNone;
    }
    // "Global\" leads back to the same namespace, as often as it is written.
    while (rest.starts_with(L"global\\")) {
        rest.erase(0, 7);
    }
    std::wstring after;
    const std::wstring first = FirstPart(rest, after);
    if (first == L"pipe" || first == L"mailslot") {
        return DeviceName::kPipe;
    }
    if (first == L"globalroot") {
        return DeviceName::kDisk;  // any NT device, by its own name
    }
    if (first == L"unc") {  // \\server\pipe\NAME is a pipe too, reached through the network
        std::wstring share;
        std::wstring name;
        FirstPart(after, share);
        const std::wstring shareName = FirstPart(share, name);
        return shareName == L"pipe" || shareName == L"mailslot" ? DeviceName::kPipe : DeviceName::kNone;
    }
    // A name with nothing after its first part is the device itself: a
    // drive ("C:"), a disk ("PhysicalDrive0"), a volume, a console.
    if (!after.empty()) {
        return DeviceName::kNone;
    }
    return IsStorage(first) ? DeviceName::kDisk : DeviceName::kOther;
}

// Not in mingw-w64's headers.
constexpr DWORD kDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED

// One write at the handle's position. A handle opened for overlapped I/O
// refuses a write without an OVERLAPPED, and keeps no position of its own:
// it is written at its file pointer, which is then moved past the bytes,
// as a synchronous handle's would be.
bool WriteSome(HANDLE file, const char* bytes, DWORD size, DWORD& put) {
    if (WriteFile(file, bytes, size, &put, nullptr) || GetLastError() != ERROR_INVALID_PARAMETER) {
        return put > 0 || size == 0;
    }
    LARGE_INTEGER position{};
    const bool seekable = SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) != 0;
    OwnedFile done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position.QuadPart);
    at.OffsetHigh = static_cast<DWORD>(position.QuadPart >> 32);
    at.hEvent = done.get();
    if (!done || (!WriteFile(file, bytes, size, &put, &at) &&
                  (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(file, &at, &put, TRUE)))) {
        return false;
    }
    LARGE_INTEGER after{};
    after.QuadPart = position.QuadPart + put;
    return !seekable || SetFilePointerEx(file, after, nullptr, FILE_BEGIN) != 0;
}

bool Truncate(HANDLE handle) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

}  // namespace

void HandleCloser::operator()(void* handle) const noexcept { CloseHandle(handle); }

bool OpenInputFile(const NativePath& path, InputFile& input) {
    if (DeviceNamed(path) != DeviceName::kNone) {
        return false;
    }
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
    // A disk or volume is never written as the text; a pipe is, as on POSIX.
    const DeviceName named = DeviceNamed(path);
    if (named == DeviceName::kDisk) {
        return OutputOpen::kFailed;
    }
    // OPEN_ALWAYS does not truncate: if this is the bitmap, it must survive.
    OwnedFile file = Own(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return OutputOpen::kFailed;
    }
    // A device name that the namespace gives a disk in some other way
    // (\\?\scsi#disk..., a DOS device mapped to one): its handle tells.
    const bool disk = GetFileType(file.get()) == FILE_TYPE_DISK;
    if (disk && named != DeviceName::kNone) {
        return OutputOpen::kFailed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool described = GetFileInformationByHandle(file.get(), &information);
    if (described && SameFile(bitmap, IdentityOf(information))) {
        return OutputOpen::kIsTheBitmap;
    }
    // Windows refuses to open a read-only file for writing, but not where
    // the attribute is not enforced (Wine run as root): refused here too.
    if (described && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return OutputOpen::kFailed;
    }
    const bool truncatable = disk;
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
    // GetFileType sets the error only when it fails: the one before it is stale.
    SetLastError(NO_ERROR);
    if (GetFileType(file) != FILE_TYPE_DISK) {
        error = GetLastError() != NO_ERROR ? GetLastError() : ERROR_NOT_SUPPORTED;
        return false;
    }
    // A directory is a disk object too, with a size of its own, but no bytes to read.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = kDirectoryNotSupported;
        return false;
    }
    if (!GetFileSizeEx(file, &size)) {
        error = GetLastError();
        return false;
    }
    length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

FileIdentity IdentityOfHeldFile(HeldFile file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(file, &information) ? IdentityOf(information) : FileIdentity{};
}

bool ReadHeldFileAt(HeldFile file, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got,
                    std::uint32_t& error) {
    // A handle opened for overlapped reads may answer before the bytes are
    // in: waited for, on an event of this read's own.
    OwnedFile done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    at.hEvent = done.get();
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    DWORD arrived = 0;
    got = 0;
    if (!ReadFile(file, into.data(), wanted, &arrived, &at) &&
        (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(file, &at, &arrived, TRUE))) {
        error = GetLastError();
        return error == ERROR_HANDLE_EOF;
    }
    got = arrived;
    return true;
}

void ReserveHeldFile(HeldFile, std::uint64_t) {}

bool WriteHeldFile(HeldFile file, std::span<const char> bytes, std::uint32_t& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD put = 0;
        SetLastError(NO_ERROR);
        if (!WriteSome(file, bytes.data() + written, wanted, put)) {
            error = GetLastError() == NO_ERROR ? ERROR_WRITE_FAULT : GetLastError();
            return false;
        }
        written += put;
    }
    return true;
}

}  // namespace holvane::platform
