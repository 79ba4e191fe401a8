// What every POSIX file of bmp2txt uses: owned descriptors, whole writes,
// errors in words, failures as outcomes, and the call of the library.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>

#include "host.h"

namespace bmp2txt::posix {

inline constexpr std::size_t kBlock = std::size_t{1} << 20;  // reads, writes and pipes

// A file descriptor owned by a std::unique_ptr.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(std::nullptr_t) {}
    explicit Descriptor(int value) : fd(value) {}
    explicit operator bool() const { return fd >= 0; }
    friend bool operator==(Descriptor, Descriptor) = default;
};
struct CloseDescriptor {
    using pointer = Descriptor;
    void operator()(Descriptor descriptor) const noexcept { ::close(descriptor.fd); }
};
using UniqueFd = std::unique_ptr<Descriptor, CloseDescriptor>;

inline UniqueFd Own(int fd) { return UniqueFd(Descriptor(fd)); }
inline int Fd(const UniqueFd& owned) { return owned.get().fd; }

inline bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// How the library names a descriptor of ours.
std::string ProcPath(int fd);
std::string ErrorText(int error);
std::string Quoted(const std::string& name);

Outcome Failure(int result, std::string reason);
Outcome InputFailure(const std::string& what, int error);  // 1, or 6 for ENOMEM
Outcome OutputFailure(const std::string& output, int error);  // 3, or 6 for ENOMEM

void WaitWritable(int fd);
// Every byte, waiting out EINTR and EAGAIN; false with errno set.
bool WriteAll(int fd, const char* bytes, std::size_t size);

// Converts descriptor `bitmap` into descriptor `text`. A result of 1 or 3
// for want of descriptors says so in the outcome's reason.
Outcome CallLibrary(int bitmap, int text);

}  // namespace bmp2txt::posix
