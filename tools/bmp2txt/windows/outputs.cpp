// Outputs named by -o or -O on Windows. A disk file is replaced only by a
// whole text: the library writes into a new hidden file in the output's
// folder, which then replaces the output (ReplaceFileW keeps its attributes
// and security) or, for a new output, is renamed into place. Devices and
// pipes (NUL, CON, \\.\pipe\...) are written as they are; a disk or a
// volume never is.
#include <cstdint>
#include <memory>

#include "holvane/results.h"
#include "platform.h"
#include "windows/files.h"
#include "windows/pending_files.h"
#include "util.h"

namespace bmp2txt::platform {

struct PendingText {
    windows::PendingFile hidden;  // the text's file, until it has the output's name
    UniqueFile file;              // what the library writes
    std::wstring path;            // the output, links followed
    bool replacing = false;
    bool stream = false;          // the output itself
};

}  // namespace bmp2txt::platform

namespace bmp2txt::windows {
namespace {

using platform::PendingText;

// Runs of bmp2txt that replace one output take turns: ReplaceFileW moves
// the output away for an instant, in which another run's would fail (and
// Wine's leaves an empty rfXXXX.tmp behind).
struct ReleaseTurn {
    void operator()(void* mutex) const noexcept {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
};
using Turn = std::unique_ptr<void, ReleaseTurn>;

constexpr DWORD kTurnPatience = 10000;  // then it goes ahead without one: a run that hangs holds no one up

// A session-wide mutex named after the output as the file system compares
// names, whether it was spelled in the \\?\ form or not.
Turn TakeTurn(const std::wstring& output) {
    std::wstring key = output;
    if (key.starts_with(L"\\\\?\\UNC\\")) {
        key = L"\\\\" + key.substr(8);
    } else if (key.starts_with(L"\\\\?\\")) {
        key = key.substr(4);
    }
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (const wchar_t unit : platform::NameKey(key)) {
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211u;
    }
    std::wstring name = L"Local\\bmp2txt-output-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += L"0123456789abcdef"[hash >> shift & 0xF];
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        return nullptr;
    }
    const DWORD waited = WaitForSingleObject(mutex, kTurnPatience);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {  // abandoned: a run that was killed
        CloseHandle(mutex);
        return nullptr;
    }
    return Turn(mutex);
}

// Gives the finished text the output's name. An output that exists (or
// appeared meanwhile) is replaced, keeping its attributes and security; one
// that went meanwhile (another program replacing it) is given the text's
// name instead. On failure the last error says why; ERROR_UNABLE_TO_MOVE_REPLACEMENT
// when the old output has gone and the text could not take its name.
bool Commit(const std::wstring& text, const std::wstring& output, bool replacing) {
    const Turn turn = TakeTurn(output);
    constexpr int kAttempts = 100;  // each one lost to another program that replaced the output meanwhile
    DWORD error = ERROR_SHARING_VIOLATION;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!replacing) {
            if (MoveFileExW(text.c_str(), output.c_str(), 0)) {
                return true;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
                // The old output removed by ReplaceFileW, and no text in its place.
                SetLastError(error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ? error : GetLastError());
                return false;
            }
        }
        if (ReplaceFileW(output.c_str(), text.c_str(), nullptr, 0, nullptr, nullptr)) {
            return true;
        }
        error = GetLastError();
        // The output went meanwhile, or ReplaceFileW removed it without moving the text in.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            return false;
        }
        replacing = false;
    }
    SetLastError(error);
    return false;
}

std::optional<Outcome> ToDiskFile(const std::wstring& path, bool replacing, PendingText& text) {
    const std::size_t slash = path.find_last_of(L"\\/");
    text.hidden = CreatePendingFile(path.substr(0, slash + 1), path.substr(slash + 1), text.file);
    if (!text.hidden) {
        return OutputFailure(Reason::kCannotWriteText, GetLastError());
    }
    text.path = path;
    text.replacing = replacing;
    return std::nullopt;
}

std::optional<Outcome> ToDevice(const std::wstring& path, PendingText& text) {
    if (IsDiskPath(path)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsDisk);
    }
    text.file = Own(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!text.file) {
        return OutputFailure(Reason::kCannotWriteText, GetLastError());
    }
    // A name the device namespace gives a disk in some other way.
    if (GetFileType(platform::Raw(text.file)) == FILE_TYPE_DISK) {
        text.file.reset();
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsDisk);
    }
    text.stream = true;
    return std::nullopt;
}

std::optional<Outcome> Open(const std::wstring& given, const platform::FileIdentity& input, PendingText& text) {
    const std::wstring path = FullPath(given);
    const std::size_t slash = path.find_last_of(L"\\/");
    if (IsDevicePath(path)) {
        return ToDevice(path, text);  // NUL, CON, COM1, a pipe: as they are
    }
    if (slash == std::wstring::npos || path.find(L':', slash) != std::wstring::npos) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsFileStream);
    }
    UniqueFile existing = Own(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!existing) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return OutputFailure(Reason::kCannotWriteText, error);
        }
        // A symbolic link to nothing: replacing it would lose the link, and
        // its target is not known to write through to.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputLinksNowhere);
        }
        return ToDiskFile(path, false, text);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool disk = GetFileType(platform::Raw(existing)) == FILE_TYPE_DISK;
    if (disk && !GetFileInformationByHandle(platform::Raw(existing), &information)) {
        return OutputFailure(Reason::kCannotWriteText, GetLastError());
    }
    const platform::FileIdentity identity = platform::IdentityOf(platform::Raw(existing));
    // A symbolic link is written through to the file it names, the text made
    // beside that file: replacing the link itself would leave it a copy (and
    // Wine's ReplaceFileW deletes the file it named).
    const std::wstring target = disk ? FinalPath(platform::Raw(existing)) : std::wstring();
    existing.reset();  // an open handle would stand in the way of replacing it
    if (!disk) {
        return ToDevice(path, text);
    }
    if (platform::SameFile(identity, input)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsInput);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsDirectory);
    }
    // Refused before converting, as Windows refuses to replace it (and Wine run as root would not).
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOutputIsReadOnly);
    }
    return ToDiskFile(target.empty() ? path : target, true, text);
}

}  // namespace

}  // namespace bmp2txt::windows

namespace bmp2txt::platform {

void DiscardText::operator()(PendingText* text) const noexcept { delete text; }

Native TextFile(const PendingText& text) { return Raw(text.file); }

bool IsStream(const PendingText& text) { return text.stream; }

std::optional<Outcome> OpenOutput(const HostString& given, const FileIdentity& input, PendingTextPtr& pending) {
    pending.reset(new PendingText);
    return windows::Open(given, input, *pending);
}

std::optional<Outcome> CommitText(PendingTextPtr text) {
    using namespace windows;
    if (text->stream) {
        return std::nullopt;  // Windows reports a failed write on the write itself
    }
    const std::wstring path = text->path;
    const bool replacing = text->replacing;
    if (!CommitPending(text->hidden, text->file, [&](const std::wstring& made) { return Commit(made, path, replacing); })) {
        const DWORD error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() == ERROR_FILE_NOT_FOUND) {
            // The old output is gone and the text could not take its name: keep it rather than lose both.
            Outcome failure = Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kOldOutputGone, error);
            failure.path = text->hidden->path;
            KeepPending(text->hidden);
            return failure;
        }
        return OutputFailure(Reason::kCannotWriteText, error);
    }
    return std::nullopt;
}

}  // namespace bmp2txt::platform
