// UTF-16 paths as callers pass them, turned into the names the OS takes.
#pragma once

#include <string>

namespace holvane::platform {

// A path's unit, as callers pass it: UTF-16 in the machine's byte order.
#if defined(_WIN32)
using PathUnit = wchar_t;
using NativePath = std::wstring;
#else
using PathUnit = char16_t;
using NativePath = std::string;  // UTF-8
#endif

// False for a null pointer or a path with an unpaired surrogate: neither
// can name a file. On Windows the path is made full (see FullPath).
bool ToNativePath(const PathUnit* path, NativePath& native);

#if defined(_WIN32)
// The one place where a Win32 path becomes what is opened, for the library
// and bmp2txt alike: absolute and normal (slashes, "." and ".."), and in the
// \\?\ form when it is too long for Win32 otherwise. A path in that form,
// or in the NT form \??\, is taken as it is. False when it cannot be made
// absolute.
bool FullPath(const std::wstring& path, std::wstring& full);
#endif

}  // namespace holvane::platform
