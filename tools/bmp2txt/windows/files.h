// What every Windows file of bmp2txt uses: owned handles, which file a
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
    bool volumeKnown = false;
    DWORD volume = 0;
    std::uint64_t index = 0;
};

// Unknown for anything but a disk file. Wine's standard handles made from
// Unix descriptors tell their file index but not their volume: such a file
// is known by its index alone, so that `1<>v.bmp` is still the bitmap.
FileIdentity IdentityOf(HANDLE file);
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.index == b.index && (!a.volumeKnown || !b.volumeKnown || a.volume == b.volume);
}

// Absolute, and in the \\?\ form when it is too long for Win32 otherwise,
// as the library reaches long paths; the path itself when it cannot be made.
std::wstring FullPath(const std::wstring& path);

// The path of an open file, links followed (\\?\ form); empty when it cannot say.
std::wstring FinalPath(HANDLE file);

// A full path that names a device or a pipe (\\.\NUL, \\.\COM1,
// \\.\pipe\NAME), to be written as it is; a file reached through the
// device namespace (\\.\C:\dir\file) is a file like any other.
bool IsDevicePath(std::wstring_view path);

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
