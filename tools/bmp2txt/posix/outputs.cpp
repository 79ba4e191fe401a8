#include "posix/outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "holvane/bmp2txt.h"
#include "invert.h"
#include "posix/pending_names.h"

namespace bmp2txt::posix {
namespace {

mode_t creationMask = 022;

struct ResolvedOutput {
    std::string path;    // the output, symbolic links followed
    std::string folder;  // where it is, and its name there
    std::string name;
    bool exists = false;
    struct stat info {};
    int descriptor = -1;  // the output names this descriptor of ours (/dev/stdout, /dev/fd/N)
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

struct FreeChars {
    void operator()(char* chars) const noexcept { std::free(chars); }
};

// N when `link` is /proc's link of our own descriptor N, else -1.
int DescriptorLinked(const std::string& link) {
    const std::string name = link.substr(link.rfind('/') + 1);  // npos + 1 is 0
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const std::unique_ptr<char, FreeChars> folder(::realpath(FolderOf(link).c_str(), nullptr));
    return folder && folder.get() == "/proc/" + std::to_string(::getpid()) + "/fd" ? std::stoi(name) : -1;
}

// Follows symbolic links in the last part of the path, as a write through it would.
std::optional<Outcome> ResolveOutput(const std::string& output, ResolvedOutput& resolved) {
    std::string path = output;
    std::string link;  // the last symbolic link followed
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &resolved.info) != 0) {
            if (errno != ENOENT) {
                return OutputFailure(output, errno);
            }
            // /proc's links to pipes and sockets ("pipe:[N]", as /dev/stdout
            // may be) name no path, yet opening the link opens the pipe.
            struct stat opened {};
            if (!link.empty() && ::stat(link.c_str(), &opened) == 0 && !S_ISREG(opened.st_mode)) {
                path = link;
                resolved.info = opened;
                resolved.exists = true;
            }
            break;
        }
        resolved.exists = !S_ISLNK(resolved.info.st_mode);
        if (resolved.exists) {
            break;
        }
        resolved.descriptor = DescriptorLinked(path);
        if (resolved.descriptor >= 0) {
            return std::nullopt;  // written through the descriptor itself, as the shell's >&N would
        }
        if (links == 40) {
            return OutputFailure(output, ELOOP);
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return OutputFailure(output, length < 0 ? errno : ENAMETOOLONG);
        }
        target.resize(static_cast<std::size_t>(length));
        link = path;
        path = target.front() == '/' || path.find('/') == std::string::npos ? target : FolderOf(path) + "/" + target;
    }
    resolved.path = path;
    resolved.folder = FolderOf(path);
    resolved.name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    if (!resolved.exists && (resolved.name.empty() || resolved.name == "." || resolved.name == "..")) {
        return OutputFailure(output, EISDIR);
    }
    return std::nullopt;
}

// Arms a fresh hidden name and tries `create` on it until the name is new.
template <typename Create>
PendingName* ArmNewName(int folder, const std::string& base, Create create, int& error) {
    error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        PendingName* pending = Arm(folder, HiddenName(base));
        if (pending == nullptr) {
            error = ENOBUFS;
            return nullptr;
        }
        error = create(pending->name) ? 0 : errno;
        if (error == 0) {
            return pending;
        }
        Disarm(pending);  // never made, or someone else's
    }
    return nullptr;
}

// For file systems without O_TMPFILE: a hidden file, armed from its creation.
PendingFile CreateHidden(int folder, const std::string& base, UniqueFd& file) {
    if (!EnterCommit()) {
        errno = EINTR;
        return nullptr;
    }
    int error = 0;
    PendingFile created(ArmNewName(folder, base, [&](const char* name) {
        file = Own(::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return static_cast<bool>(file);
    }, error));
    LeaveCommit();
    errno = error;
    return created;
}

// Gives the finished text the output's name: a file without a name is
// linked there when there is no output yet; otherwise it gets a hidden name
// first, renamed over the output.
bool Commit(int folder, int file, PendingFile& hidden, const std::string& name, bool replacing) {
    if (!EnterCommit()) {
        errno = EINTR;
        return false;
    }
    const std::string self = ProcPath(file);
    if (!hidden && !replacing && ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        LeaveCommit();
        return true;
    }
    int error = 0;  // an output made meanwhile is replaced, as an old one is
    if (!hidden) {
        hidden.reset(ArmNewName(folder, name, [&](const char* hiddenName) {
            return ::linkat(AT_FDCWD, self.c_str(), folder, hiddenName, AT_SYMLINK_FOLLOW) == 0;
        }, error));
    }
    const bool renamed = hidden && ::renameat(folder, hidden->name, folder, name.c_str()) == 0;
    error = renamed ? 0 : hidden ? errno : error;
    if (renamed) {
        Disarm(hidden.release());
    }
    LeaveCommit();
    errno = error;
    return renamed;
}

bool InvertFile(int fd) {
    const auto buffer = std::make_unique<char[]>(kBlock);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer.get(), kBlock, offset);
        if (got <= 0) {
            return got == 0;
        }
        InvertRamp(std::span<char>(buffer.get(), static_cast<std::size_t>(got)));
        if (::pwrite(fd, buffer.get(), static_cast<std::size_t>(got), offset) != got) {
            return false;
        }
        offset += got;
    }
}

Outcome ToRegularFile(const Input& input, const ResolvedOutput& output, const std::string& given, bool invert) {
    const UniqueFd folder = Own(::open(output.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return OutputFailure(given, errno);
    }
    // Declared first, so unlinked last: a file system may refuse to remove
    // a name while it is open (FUSE's own library hides it by a rename).
    PendingFile hidden;
    UniqueFd file = Own(::openat(Fd(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file && (errno == EOPNOTSUPP || errno == EISDIR)) {
        hidden = CreateHidden(Fd(folder), output.name, file);
    }
    if (!file) {
        return OutputFailure(given, errno);
    }
    Outcome outcome = CallLibrary(Fd(input.fd), Fd(file));
    if (outcome.result != HOLVANE_TEXT_WRITTEN) {
        return outcome;
    }
    if (invert && !InvertFile(Fd(file))) {
        return OutputFailure(given, errno);
    }
    const mode_t mode = output.exists ? output.info.st_mode & 0777 : 0666 & ~creationMask;
    if (::fchmod(Fd(file), mode) != 0) {
        return OutputFailure(given, errno);
    }
    if (output.exists && (output.info.st_uid != ::geteuid() || output.info.st_gid != ::getegid())) {
        [[maybe_unused]] const int kept = ::fchown(Fd(file), output.info.st_uid, output.info.st_gid);  // when allowed
    }
    if (!Commit(Fd(folder), Fd(file), hidden, output.name, output.exists)) {
        return OutputFailure(given, errno);
    }
    return outcome;
}

}  // namespace

void RememberCreationMask() {
    creationMask = ::umask(0);
    ::umask(creationMask);
}

Outcome ToFile(const Input& input, const std::string& given, bool invert, const Publish& publish) {
    ResolvedOutput output;
    if (std::optional<Outcome> failure = ResolveOutput(given, output)) {
        return *failure;
    }
    if (output.descriptor >= 0) {
        return ToDescriptor(input, output.descriptor, given, publish);
    }
    if (output.exists && SameFile(output.info, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "the output " + Quoted(given) + " is this very file; refused");
    }
    const mode_t mode = output.info.st_mode;
    if (output.exists && (S_ISDIR(mode) || S_ISBLK(mode))) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write the text to " + Quoted(given) + ": it is a " +
                                                     (S_ISDIR(mode) ? "directory" : "block device"));
    }
    if (output.exists && !S_ISREG(mode)) {
        return ToDevice(input, output.path, given, publish);
    }
    // Its folder's permission would let the rename replace a file the user may not write.
    if (output.exists && ::faccessat(AT_FDCWD, output.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return OutputFailure(given, errno);
    }
    return ToRegularFile(input, output, given, invert);
}

}  // namespace bmp2txt::posix
