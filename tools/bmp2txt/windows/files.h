// What the Windows files of bmp2txt share: owned handles, full paths, the
// device namespace, UTF-16 and UTF-8, the console.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host.h"
#include "platform.h"

namespace bmp2txt::windows {

using platform::UniqueFile;

// Null for INVALID_HANDLE_VALUE as for null, so that one test tells whether a handle was had.
inline UniqueFile Own(HANDLE handle) {
    return UniqueFile(platform::Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle));
}

// The library's full path (holvane::platform::FullPath); the path itself
// when it cannot be made.
std::wstring FullPath(const std::wstring& path);

// The path of an open file, links followed (\\?\ form); empty when it cannot say.
std::wstring FinalPath(HANDLE file);

// A full path that names a device or a pipe (\\.\NUL, \\?\COM1,
// \\.\pipe\NAME, \\?\Global\pipe\NAME, \\server\pipe\NAME, anything under
// GLOBALROOT), to be written as it is; a file reached through the device
// namespace (\\.\C:\dir\file) is a file like any other.
bool IsDevicePath(std::wstring_view path);
// A device path that names a disk or a volume (\\.\E:, \\.\PhysicalDrive0),
// which is never written as a text.
bool IsDiskPath(std::wstring_view path);

// UTF-16 as UTF-8; an unpaired surrogate as the three bytes it would take,
// which messages then show escaped.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

std::string ErrorTextOf(DWORD error);

// Puts the console of standard output back as the run found it (its mode
// and code page), however the run ends (windows/platform.cpp).
void RestoreConsole() noexcept;

}  // namespace bmp2txt::windows
