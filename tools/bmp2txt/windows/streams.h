// Texts bound for a stream (standard output, a device, a pipe): the library
// writes into a named pipe of the host's own, and the main thread relays it
// as it fills (host.h's Relay and Abandon).
#pragma once

#include <functional>
#include <string>

#include "host.h"
#include "windows/files.h"
#include "windows/inputs.h"

namespace bmp2txt::windows {

using Publish = std::function<void(TextStreamPtr)>;

// The input's text to standard output, unless that is the input itself.
Outcome ToStandardOutput(const Input& input, const Publish& publish);

// The input's text to `path`, an existing file that is not a disk file;
// `output` names it in messages.
Outcome ToDevice(const Input& input, const std::wstring& path, const std::wstring& output, const Publish& publish);

}  // namespace bmp2txt::windows
