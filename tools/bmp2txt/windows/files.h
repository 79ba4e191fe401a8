// What every Windows part of bmp2txt uses: owned handles, which file a
// handle is, full paths, whole writes, errors in words, failures as
// outcomes, and the call of the library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host.h"

namespace bmp2txt::windows {

inline constexpr DWORD kBlock = DWORD{1} << 20;  // reads, writes and pipes

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;  // never INVALID_HANDLE_VALUE

// Null for INVALID_HANDLE_VALUE as for null, so that one test tells whether a handle was had.
inline OwnedHandle Own(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// A file whatever names it has: volume serial and file index.
struct FileIdentity {
    bool known = false;
    DWORD volume = 0;
    std::uint64_t index = 0;
};

// Unknown for anything but a disk file, and for handles that cannot say
// (Wine's standard handles made from Unix descriptors).
FileIdentity IdentityOf(HANDLE file);
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// Absolute, and in the \\?\ form when it is too long for Win32 otherwise,
// as the library reaches long paths; the path itself when it cannot be made.
std::wstring FullPath(const std::wstring& path);

// UTF-16 as UTF-8; an unpaired surrogate as the three bytes it would take,
// which messages then show escaped.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

std::string ErrorText(DWORD error);
std::string Quoted(const std::wstring& name);

Outcome Failure(int result, std::string reason);
Outcome InputFailure(const std::string& what, DWORD error);      // 1, or 6 for want of memory
Outcome OutputFailure(const std::wstring& output, DWORD error);  // 3, or 6 for want of memory

// Every byte; false with the error in GetLastError.
bool WriteAll(HANDLE file, const char* bytes, std::size_t size);

Outcome CallLibrary(const std::wstring& bitmap, const std::wstring& text);

}  // namespace bmp2txt::windows
