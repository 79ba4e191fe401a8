// What differs between POSIX and Windows, and nothing more: files and their
// identity, reading and writing, the spool, outputs replaced whole, the
// standard streams and the terminal, signals, the system's errors.
// posix/platform.cpp and windows/platform.cpp provide it; the rest of
// bmp2txt is written once over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "holvane/draw.h"
#include "host.h"
#include "platform/file_identity.h"

namespace bmp2txt::platform {

#if defined(_WIN32)
using Native = void*;                 // a HANDLE
inline const Native kNoFile = nullptr;  // INVALID_HANDLE_VALUE is turned into it when owned
#else
using Native = int;
inline constexpr Native kNoFile = -1;
#endif
using SystemError = bmp2txt::SystemError;

// A file owned by a std::unique_ptr.
struct Handle {
    Native value = kNoFile;
    Handle() = default;
    Handle(std::nullptr_t) {}
    explicit Handle(Native file) : value(file) {}
    explicit operator bool() const { return value != kNoFile; }
    friend bool operator==(Handle, Handle) = default;
};
struct CloseFile {
    using pointer = Handle;
    void operator()(Handle file) const noexcept;
};
using UniqueFile = std::unique_ptr<Handle, CloseFile>;
inline Native Raw(const UniqueFile& file) { return file.get().value; }

// A file whatever names it has, told as the library tells it.
using holvane::platform::FileIdentity;
using holvane::platform::SameFile;

inline constexpr std::size_t kBlock = std::size_t{1} << 20;  // reads and writes of the host's own

// --- errors ---

SystemError LastError();
// The system's own text for an error, on one line.
std::string ErrorText(SystemError error);
bool IsOutOfMemory(SystemError error);
bool IsBrokenPipe(SystemError error);
bool IsTooManyOpenFiles(SystemError error);

// --- inputs ---

enum class InputKind { kFile, kStream };  // read at offsets, or read once as it comes and spooled

struct Input {
    UniqueFile file;
    InputKind kind = InputKind::kFile;
    FileIdentity identity;  // of the file named, to compare outputs with
    std::uint64_t length = 0;  // of a file
};

// Opens an operand ("-": standard input). A failure says why (its reason).
std::optional<Outcome> OpenInput(const HostString& name, Input& input);

// What a name is, looked at without opening it (a FIFO opened would let its writer go).
enum class NameKind { kMissing, kRegular, kOther };
NameKind KindOf(const HostString& name);

// Up to `size` bytes at `offset` (0 at the end); false with LastError set.
bool ReadAt(Native file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got);
// Up to `size` bytes of a stream as they come, waiting for them (0 at its end).
bool ReadStream(Native stream, void* buffer, std::size_t size, std::size_t& got);
// Every byte; false with LastError set.
bool WriteAll(Native file, const char* bytes, std::size_t size);

// A file without a name that vanishes with the process.
UniqueFile CreateSpool();

// The drawing library on files of ours (holvane_draw_fd, holvane_draw_handle).
std::int32_t DrawFile(Native bitmap, Native text, const holvane_draw_options& options);

// --- outputs ---

// A text on its way to an output: a new file without a name (or a hidden
// one) beside it, or the output itself when it is a stream (a device, a FIFO,
// standard output named as a file).
struct PendingText;
struct DiscardText {
    void operator()(PendingText* text) const noexcept;  // removes what was made; the output stays as it was
};
using PendingTextPtr = std::unique_ptr<PendingText, DiscardText>;

// Where the text of an input known by `input` goes for the output named `given`.
std::optional<Outcome> OpenOutput(const HostString& given, const FileIdentity& input, PendingTextPtr& text);
Native TextFile(const PendingText& text);
// Whether the text goes to the output itself (a device, a FIFO), not to a file that replaces it.
bool IsStream(const PendingText& text);
// Gives a finished text the output's name (streams: closes them, with the
// error a close reports). A failure says why (its reason).
std::optional<Outcome> CommitText(PendingTextPtr text);

// The file a name opens, when it exists (for telling outputs apart).
FileIdentity IdentityOfName(const HostString& name);
FileIdentity IdentityOf(Native file);

// -O DIR, held while the run writes into it: no other run removes a folder
// that one holds (a file without a name in it does not keep it from rmdir).
struct HeldFolder {
    UniqueFile hold;    // the folder open, shared with every run but one that removes it
    bool made = false;  // by this run
};
// An existing folder, or one made as mkdir makes it, held. A failure says why (its reason).
std::optional<Outcome> PrepareFolder(const HostString& folder, HeldFolder& held);
// Lets the folder go; with `remove`, one PrepareFolder made is removed
// first, when it is empty and no other run holds it.
void ReleaseFolder(const HostString& folder, HeldFolder& held, bool remove) noexcept;

// --- the standard streams and the terminal ---

Native StandardInput();
Native StandardOutput();
bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();
// Whether standard output is a terminal, and its columns and rows when it
// tells them (else 0).
bool StandardOutputIsTerminal(unsigned& columns, unsigned& rows);
// What the terminal of standard output shows.
struct TerminalColors {
    bool shown = false;  // colour escapes show as colours
    unsigned depth = 0;  // the bits of colour it is known to show; 0: TERM and COLORTERM tell
};
// Readies the terminal of standard output for a text, in colour when
// `colors` (Windows: UTF-8 and virtual terminal processing, as they were
// again when the process ends), and says what it shows.
TerminalColors PrepareTerminal(bool colors);
// What a name is in messages, as UTF-8 bytes (invalid bytes kept, to be escaped).
std::string NameForMessage(const HostString& name);
// A name as the file system compares names.
HostString NameKey(const HostString& name);
void WriteStandardError(std::string_view text) noexcept;
// Nothing when every byte was written, else why not.
std::optional<Outcome> WriteStandardOutput(std::string_view text);
// Once every text is written (a close can report a failed write, NFS, FUSE).
std::optional<Outcome> FinishStandardOutput();
// Standard output's reader has gone: ends the process as SIGPIPE would,
// unless the caller ignores it (then the host says so and goes on).
void OnBrokenStandardOutput() noexcept;

// --- the process ---

// How many conversions the process's limits let run at once, at least 1.
int ConversionsAtOnce();
// Called first on every worker thread.
void PrepareWorkerThread() noexcept;
// Removes every pending temporary file and ends the process at once.
[[noreturn]] void ExitNow(int status) noexcept;

}  // namespace bmp2txt::platform
