#include "posix/outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "holvane/results.h"
#include "platform.h"
#include "posix/pending_names.h"
#include "util.h"

namespace bmp2txt::platform {

struct PendingText {
    UniqueFile folder;   // of a regular file, where its name goes
    posix::PendingFile hidden;  // its hidden name, where it has one; removed last
    UniqueFile file;     // what the library writes
    std::string name;    // the output's name in its folder
    bool exists = false;
    struct stat info {};  // of the output replaced
    bool stream = false;  // the output itself, not a file to replace it
};

}  // namespace bmp2txt::platform

namespace bmp2txt::posix {
namespace {

using platform::Handle;
using platform::PendingText;
using platform::UniqueFile;

UniqueFile Own(int fd) { return UniqueFile(Handle(fd)); }
int Fd(const UniqueFile& file) { return platform::Raw(file); }

bool SameFile(const struct stat& a, const platform::FileIdentity& b) {
    return platform::SameFile({true, true, static_cast<std::uint64_t>(a.st_dev), static_cast<std::uint64_t>(a.st_ino)}, b);
}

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
        if (RefusedOnTheWay(FolderOf(path))) {
            return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kLinkNotFollowed);
        }
        if (::lstat(path.c_str(), &resolved.info) != 0) {
            if (errno != ENOENT) {
                return OutputFailure(Reason::kCannotWriteText, errno);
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
        if (IsRefusedLink(path)) {
            return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kLinkNotFollowed);
        }
        if (links == 40) {
            return OutputFailure(Reason::kCannotWriteText, ELOOP);
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return OutputFailure(Reason::kCannotWriteText, length < 0 ? errno : ENAMETOOLONG);
        }
        target.resize(static_cast<std::size_t>(length));
        link = path;
        path = target.front() == '/' || path.find('/') == std::string::npos ? target : FolderOf(path) + "/" + target;
    }
    resolved.path = path;
    resolved.folder = FolderOf(path);
    resolved.name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    if (!resolved.exists && (resolved.name.empty() || resolved.name == "." || resolved.name == "..")) {
        return OutputFailure(Reason::kCannotWriteText, EISDIR);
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

// For file systems without O_TMPFILE, or without /proc to link one into
// place: a hidden file, armed from its creation.
PendingFile CreateHidden(int folder, const std::string& base, UniqueFile& file) {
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
bool Commit(PendingText& text) {
    if (!EnterCommit()) {
        errno = EINTR;
        return false;
    }
    const int folder = Fd(text.folder);
    // The one way an unprivileged process can name a file made without one.
    const std::string self = "/proc/self/fd/" + std::to_string(Fd(text.file));
    if (!text.hidden && !text.exists &&
        ::linkat(AT_FDCWD, self.c_str(), folder, text.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        LeaveCommit();
        return true;
    }
    int error = 0;  // an output made meanwhile is replaced, as an old one is
    if (!text.hidden) {
        text.hidden.reset(ArmNewName(folder, text.name, [&](const char* hiddenName) {
            return ::linkat(AT_FDCWD, self.c_str(), folder, hiddenName, AT_SYMLINK_FOLLOW) == 0;
        }, error));
    }
    const bool renamed = text.hidden && ::renameat(folder, text.hidden->name, folder, text.name.c_str()) == 0;
    error = renamed ? 0 : text.hidden ? errno : error;
    if (renamed) {
        Disarm(text.hidden.release());
    }
    LeaveCommit();
    errno = error;
    return renamed;
}

std::optional<Outcome> ToRegularFile(const ResolvedOutput& output, PendingText& text) {
    text.folder = Own(::open(output.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!text.folder) {
        return OutputFailure(Reason::kCannotWriteText, errno);
    }
    text.name = output.name;
    text.exists = output.exists;
    text.info = output.info;
    // Without /proc, a file without a name could not be linked into place.
    if (::access("/proc/self/fd", X_OK) == 0) {
        text.file = Own(::openat(Fd(text.folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    } else {
        errno = EOPNOTSUPP;
    }
    if (!text.file && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT)) {
        text.hidden = CreateHidden(Fd(text.folder), output.name, text.file);
    }
    if (!text.file) {
        return OutputFailure(Reason::kCannotWriteText, errno);
    }
    return std::nullopt;
}

// An output that is not a regular file (a FIFO, a terminal, a character
// device), written as it is.
std::optional<Outcome> ToDevice(const std::string& path, const platform::FileIdentity& input, PendingText& text) {
    // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) instead of waiting.
    text.file = Own(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int error = errno;
    struct stat info {};
    // ENXIO means no reader only for a FIFO; /dev/tty without a terminal, a socket file give it too.
    if (!text.file && error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputHasNoReader);
    }
    if (!text.file) {
        return OutputFailure(Reason::kCannotWriteText, error);
    }
    if (platform::SameFile(platform::IdentityOf(Fd(text.file)), input)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsInput);
    }
    ::fcntl(Fd(text.file), F_SETFL, ::fcntl(Fd(text.file), F_GETFL) & ~O_NONBLOCK);
    text.stream = true;
    return std::nullopt;
}

// An output naming a descriptor of ours (/dev/stdout), written at its own
// offset and flags (O_APPEND), as the shell's >&N would.
std::optional<Outcome> ToDescriptor(int fd, const platform::FileIdentity& input, PendingText& text) {
    // Every descriptor the host opens is close-on-exec, none it was given
    // is: the shell's >&N would not find one of ours (a spooled input) either.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
        return OutputFailure(Reason::kCannotWriteText, EBADF);
    }
    text.file = Own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!text.file) {
        return OutputFailure(Reason::kCannotWriteText, errno);
    }
    if (platform::SameFile(platform::IdentityOf(Fd(text.file)), input)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsInput);
    }
    text.stream = true;
    return std::nullopt;
}

}  // namespace

bool IsRefusedLink(const std::string& path) {
    struct stat link {};
    struct stat folder {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || ::stat(FolderOf(path).c_str(), &folder) != 0) {
        return false;
    }
    const bool open = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return open && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

bool RefusedOnTheWay(const std::string& path) {
    std::string reached = path.starts_with('/') ? "" : ".";  // folders only, no link in it: ".." is physical
    std::deque<std::string> parts;
    const auto prepend = [&](const std::string& text) {
        std::vector<std::string> split;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t slash = std::min(text.find('/', start), text.size());
            split.push_back(text.substr(start, slash - start));
            start = slash + 1;
        }
        parts.insert(parts.begin(), split.begin(), split.end());
    };
    prepend(path);
    for (int links = 0; !parts.empty();) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        const std::string next = reached + "/" + part;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            return false;  // nothing more to follow; opening it will say what is wrong
        }
        if (!S_ISLNK(info.st_mode)) {
            reached = next;
            continue;
        }
        if (IsRefusedLink(next)) {
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (++links > 40 || length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return false;  // ELOOP and the like, said when it is opened
        }
        target.resize(static_cast<std::size_t>(length));
        reached = target.front() == '/' ? "" : reached;
        prepend(target);
    }
    return false;
}

void RememberCreationMask() {
    creationMask = ::umask(0);
    ::umask(creationMask);
}

}  // namespace bmp2txt::posix

namespace bmp2txt::platform {

void DiscardText::operator()(PendingText* text) const noexcept { delete text; }

Native TextFile(const PendingText& text) { return Raw(text.file); }

bool IsStream(const PendingText& text) { return text.stream; }

std::optional<Outcome> OpenOutput(const HostString& given, const FileIdentity& input, PendingTextPtr& pending) {
    using namespace posix;
    ResolvedOutput output;
    if (std::optional<Outcome> failure = ResolveOutput(given, output)) {
        return failure;
    }
    pending.reset(new PendingText);
    if (output.descriptor >= 0) {
        return ToDescriptor(output.descriptor, input, *pending);
    }
    if (output.exists && posix::SameFile(output.info, input)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsInput);
    }
    const mode_t mode = output.info.st_mode;
    if (output.exists && (S_ISDIR(mode) || S_ISBLK(mode))) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, S_ISDIR(mode) ? Reason::kOutputIsDirectory : Reason::kOutputIsBlockDevice);
    }
    if (output.exists && !S_ISREG(mode)) {
        return ToDevice(output.path, input, *pending);
    }
    // Its folder's permission would let the rename replace a file the user may not write.
    if (output.exists && ::faccessat(AT_FDCWD, output.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return OutputFailure(Reason::kCannotWriteText, errno);
    }
    return ToRegularFile(output, *pending);
}

std::optional<Outcome> CommitText(PendingTextPtr text) {
    using namespace posix;
    if (text->stream) {
        // A file system may report a failed write only when the file is closed (NFS, FUSE).
        if (::close(text->file.release().value) != 0 && errno != EINTR) {
            return OutputFailure(Reason::kCannotWriteText, errno);
        }
        return std::nullopt;
    }
    const int file = Fd(text->file);
    const mode_t mode = text->exists ? text->info.st_mode & 0777 : 0666 & ~creationMask;
    if (::fchmod(file, mode) != 0) {
        return OutputFailure(Reason::kCannotWriteText, errno);
    }
    if (text->exists && (text->info.st_uid != ::geteuid() || text->info.st_gid != ::getegid())) {
        [[maybe_unused]] const int kept = ::fchown(file, text->info.st_uid, text->info.st_gid);  // when allowed
    }
    if (!Commit(*text)) {
        return OutputFailure(Reason::kCannotWriteText, errno);
    }
    return std::nullopt;
}

}  // namespace bmp2txt::platform
