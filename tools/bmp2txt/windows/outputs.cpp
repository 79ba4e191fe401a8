// Outputs named by -o or -O on Windows. A disk file is replaced only by a
// whole text: the library writes into a new hidden file in the output's
// folder, which then replaces the output (ReplaceFileW keeps its attributes
// and security) or, for a new output, is renamed into place. Devices and
// pipes (NUL, CON, \\.\pipe\...) are written as they are; a disk or a
// volume never is.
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

// Gives the finished text the output's name. An output that exists (or
// appeared meanwhile) is replaced, keeping its attributes and security.
bool Commit(const std::wstring& text, const std::wstring& output, bool replacing) {
    if (!replacing) {
        if (MoveFileExW(text.c_str(), output.c_str(), 0)) {
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (ReplaceFileW(output.c_str(), text.c_str(), nullptr, 0, nullptr, nullptr)) {
        return true;
    }
    const DWORD error = GetLastError();
    // The old output has gone (ReplaceFileW removed it but could not move
    // the text in its place, or someone else removed it): move the text there.
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (MoveFileExW(text.c_str(), output.c_str(), 0)) {
        return true;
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
    text->file.reset();  // an open handle would stand in the way of the rename
    const std::wstring path = text->path;
    const bool replacing = text->replacing;
    if (!CommitPending(text->hidden, [&](const std::wstring& made) { return Commit(made, path, replacing); })) {
        const DWORD error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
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
