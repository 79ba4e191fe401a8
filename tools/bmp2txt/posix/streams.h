// Texts bound for a stream (standard output, a FIFO, a terminal): the
// library writes into a pipe, and the main thread relays the pipe as it
// fills (host.h's Relay and Abandon).
#pragma once

#include <functional>
#include <string>

#include "host.h"
#include "posix/files.h"
#include "posix/inputs.h"

namespace bmp2txt::posix {

using Publish = std::function<void(TextStreamPtr)>;

// The input's text to standard output, unless that is the input itself.
Outcome ToStandardOutput(const Input& input, const Publish& publish);

// The input's text to `path`, an existing file that is not a regular one;
// `output` names it in messages.
Outcome ToDevice(const Input& input, const std::string& path, const std::string& output, const Publish& publish);

// The input's text to descriptor `fd` of ours, as it stands (its offset,
// O_APPEND), for an output such as /dev/stdout; `output` names it in messages.
Outcome ToDescriptor(const Input& input, int fd, const std::string& output, const Publish& publish);

}  // namespace bmp2txt::posix
