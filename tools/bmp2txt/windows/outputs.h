// Outputs named by -o or -O. A disk file is replaced only by a whole text:
// the library converts into a new hidden file in the output's folder, which
// then replaces the output (ReplaceFileW keeps its attributes and security)
// or, for a new output, is renamed into place. Devices and pipes (NUL, CON,
// \\.\pipe\...) are streams.
#pragma once

#include <string>

#include "host.h"
#include "windows/inputs.h"
#include "windows/streams.h"

namespace bmp2txt::windows {

Outcome ToFile(const Input& input, const std::wstring& output, bool invert, const Publish& publish);

}  // namespace bmp2txt::windows
