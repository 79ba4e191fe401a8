// UTF-16 paths as callers pass them, turned into the names the OS takes.
#pragma once

#include <string>

#include "holvane/bmp2txt.h"

namespace holvane::platform {

#if defined(_WIN32)
using NativePath = std::wstring;
#else
using NativePath = std::string;  // UTF-8
#endif

// False for a null pointer or a path with an unpaired surrogate: neither
// can name a file. On Windows a path too long for the plain Win32 form is
// given in the \\?\ form (false if it cannot be made absolute).
bool ToNativePath(const holvane_char16* path, NativePath& native);

}  // namespace holvane::platform
