// Outputs named by -o or -O on POSIX. A regular file is replaced only by a
// whole text: the library writes into a file without a name in the output's
// folder, which is linked into place (or renamed over the old output) once
// the conversion succeeded. Other files (FIFOs, terminals) are written as
// they are.
#pragma once

#include <string>

namespace bmp2txt::posix {

// Once, before any thread starts: new outputs get 0666 less this.
void RememberCreationMask();

// Whether a symbolic link at `path` is not followed, as the kernel's
// protected_symlinks would not follow it: it lies in a sticky, world-writable
// folder, and neither the caller nor the folder's owner owns it.
bool IsRefusedLink(const std::string& path);
// The same for any symbolic link that a lookup of `path` follows, in any of
// its parts, as the kernel checks each.
bool RefusedOnTheWay(const std::string& path);

}  // namespace bmp2txt::posix
