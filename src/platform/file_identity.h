// Which file a path or a handle is, whatever names it has: for the library
// and bmp2txt alike, so that both tell two names of one file the same way.
#pragma once

#include <cstdint>

namespace holvane::platform {

// Device and inode (on Windows, volume serial and file index).
struct FileIdentity {
    bool known = false;
    bool deviceKnown = false;  // Wine's handles of Unix descriptors tell their index alone
    std::uint64_t device = 0;
    std::uint64_t index = 0;
};

// False when either is not known.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.index == b.index && (!a.deviceKnown || !b.deviceKnown || a.device == b.device);
}

}  // namespace holvane::platform
