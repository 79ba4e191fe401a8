// Outputs named by -o or -O. A regular file is replaced only by a whole
// text: the library converts into a file without a name in the output's
// folder, which is linked into place (or renamed over the old output) once
// the conversion succeeded. Other files (FIFOs, terminals) are streams.
#pragma once

#include <sys/types.h>

#include <string>

#include "host.h"
#include "posix/inputs.h"
#include "posix/streams.h"

namespace bmp2txt::posix {

// Once, before any thread starts: new outputs get 0666 less this.
void RememberCreationMask();

Outcome ToFile(const Input& input, const std::string& output, bool invert, const Publish& publish);

}  // namespace bmp2txt::posix
