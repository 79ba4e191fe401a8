// Inputs as the library gets them: a regular file the host has opened, or a
// stream (standard input, a pipe, a FIFO) spooled into a file without a name.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "host.h"
#include "posix/files.h"

namespace bmp2txt::posix {

struct Input {
    UniqueFd fd;              // what the library reads: the file itself, or its spool
    struct stat identity {};  // the file named, to compare outputs with
};

// Opens an operand ("-": standard input); a failure says why.
std::optional<Outcome> OpenInput(const std::string& name, Input& input);

// The second operand of `bmp2txt IN OUT`, looked at without opening a FIFO:
// result 1 when it is missing, 4 when it is a regular file that is no BMP.
Outcome ProbeInput(const std::string& name);

// What the headers at the start of `fd` declare.
BitmapFacts FactsOf(int fd);

}  // namespace bmp2txt::posix
