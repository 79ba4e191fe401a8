#include "windows/inputs.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "bitmap_facts.h"
#include "holvane/bmp2txt.h"

namespace bmp2txt::windows {
namespace {

constexpr std::uint64_t kLargestBitmap = 0xFFFFFFFFu;  // the most a BMP's 32-bit bfSize can declare

std::mutex standardInputMutex;  // two "-" operands on two threads read it in turn

bool ReadAt(HANDLE file, std::uint64_t offset, void* into, DWORD size, DWORD& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    got = 0;
    return ReadFile(file, into, size, &got, &at) || GetLastError() == ERROR_HANDLE_EOF;
}

// A file in the temporary folder that goes with its last handle, so that
// nothing is left even when the process is killed.
OwnedHandle CreateSpool(std::wstring& path) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        return nullptr;
    }
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = std::wstring(folder, length) + L"bmp2txt-input-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(made.fetch_add(1)) + L".bmp";
        // Shared every way, so that the library can open it by name beside this handle.
        OwnedHandle spool = Own(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (spool || GetLastError() != ERROR_FILE_EXISTS) {
            return spool;
        }
    }
    return nullptr;
}

// Copies a stream from where it stands into a spool.
std::optional<Outcome> Spool(HANDLE from, Input& input) {
    input.file = CreateSpool(input.path);
    if (!input.file) {
        return InputFailure("cannot hold the bitmap read from a pipe", GetLastError());
    }
    const auto buffer = std::make_unique<char[]>(kBlock);
    std::uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.get(), kBlock, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return std::nullopt;  // the writer has gone: the end
            }
            return InputFailure("cannot read", error);
        }
        if (got == 0) {
            return std::nullopt;
        }
        total += got;
        if (total > kLargestBitmap) {
            return Failure(HOLVANE_BITMAP_NOT_OPENED, "more than 4 GiB read, more than any BMP can hold (convert it from a file)");
        }
        if (!WriteAll(input.file.get(), buffer.get(), got)) {
            return InputFailure("cannot hold the bitmap read from a pipe", GetLastError());
        }
    }
}

// A regular file redirected in is read through its own path, when it has
// one and nothing has read part of it; anything else is spooled.
std::optional<Outcome> OpenStandardInput(Input& input) {
    const std::lock_guard lock(standardInputMutex);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
        return InputFailure("cannot read", ERROR_INVALID_HANDLE);
    }
    input.identity = IdentityOf(in);
    LARGE_INTEGER position{};
    if (input.identity.known && SetFilePointerEx(in, LARGE_INTEGER{}, &position, FILE_CURRENT) && position.QuadPart == 0) {
        std::wstring path = FinalPath(in);
        OwnedHandle file = Own(path.empty() ? INVALID_HANDLE_VALUE
                                            : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                          nullptr, OPEN_EXISTING, 0, nullptr));
        if (file && SameFile(IdentityOf(file.get()), input.identity)) {
            input.path = std::move(path);
            input.file = std::move(file);
            return std::nullopt;
        }
    }
    return Spool(in, input);
}

}  // namespace

std::optional<Outcome> OpenInput(const std::wstring& name, Input& input) {
    if (name == L"-") {
        return OpenStandardInput(input);
    }
    // Held without FILE_SHARE_DELETE: nobody can rename or delete it while the library opens it by name.
    input.file = Own(CreateFileW(FullPath(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!input.file) {
        return InputFailure("cannot open", GetLastError());
    }
    const DWORD type = GetFileType(input.file.get());
    if (type == FILE_TYPE_PIPE) {
        const OwnedHandle pipe = std::move(input.file);
        return Spool(pipe.get(), input);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(input.file.get(), &information)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, "not a regular file or a pipe");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, "is a directory");
    }
    input.identity = IdentityOf(input.file.get());
    input.path = name;  // as typed: the library gets the user's own string
    return std::nullopt;
}

Outcome ProbeInput(const std::wstring& name) {
    const std::wstring path = FullPath(name);
    if (name == L"-" || IsDevicePath(path)) {
        return Outcome{};  // standard input, or a device or pipe, which opening could change
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return missing ? Failure(HOLVANE_BITMAP_NOT_OPENED, "no such file") : Outcome{};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Outcome{};
    }
    const OwnedHandle file = Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    char signature[2] = {};
    DWORD got = 0;
    if (file && GetFileType(file.get()) == FILE_TYPE_DISK &&
        (!ReadAt(file.get(), 0, signature, 2, got) || got != 2 || signature[0] != 'B' || signature[1] != 'M')) {
        return Failure(HOLVANE_NOT_A_BMP, "not a BMP file");
    }
    return Outcome{};
}

BitmapFacts FactsOf(const Input& input) {
    unsigned char start[kBitmapFactsBytes];
    DWORD got = 0;
    if (!input.file || !ReadAt(input.file.get(), 0, start, sizeof start, got)) {
        got = 0;
    }
    return ParseBitmapFacts(std::span<const unsigned char>(start, got));
}

}  // namespace bmp2txt::windows
