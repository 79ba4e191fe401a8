#include "windows/outputs.h"

#include <span>

#include "holvane/bmp2txt.h"
#include "invert.h"
#include "windows/pending_files.h"

namespace bmp2txt::windows {
namespace {

bool InvertFile(const std::wstring& path) {
    const OwnedHandle file =
        Own(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        return false;
    }
    const auto buffer = std::make_unique<char[]>(kBlock);
    for (std::uint64_t offset = 0;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.get(), kBlock, &got, &at)) {
            return GetLastError() == ERROR_HANDLE_EOF;
        }
        if (got == 0) {
            return true;
        }
        InvertRamp(std::span<char>(buffer.get(), got));
        DWORD put = 0;
        if (!WriteFile(file.get(), buffer.get(), got, &put, &at) || put != got) {
            return false;
        }
        offset += got;
    }
}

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

Outcome ToDiskFile(const Input& input, const std::wstring& path, const std::wstring& given, bool replacing, bool invert) {
    const std::size_t slash = path.find_last_of(L"\\/");
    PendingFile text = CreatePendingFile(path.substr(0, slash + 1), path.substr(slash + 1));
    if (!text) {
        return OutputFailure(given, GetLastError());
    }
    Outcome outcome = CallLibrary(input.path, text->path);
    if (outcome.result != HOLVANE_TEXT_WRITTEN) {
        return outcome;
    }
    if (invert && !InvertFile(text->path)) {
        return OutputFailure(given, GetLastError());
    }
    if (!CommitPending(text, [&](const std::wstring& made) { return Commit(made, path, replacing); })) {
        const DWORD error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            // The old output is gone and the text could not take its name: keep it rather than lose both.
            const std::string kept = Quoted(text->path);
            KeepPending(text);
            return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write the text to " + Quoted(given) + ": " + ErrorText(error) +
                                                         "; the old one is gone and the text is in " + kept);
        }
        return OutputFailure(given, error);
    }
    return outcome;
}

}  // namespace

Outcome ToFile(const Input& input, const std::wstring& given, bool invert, const Publish& publish) {
    const std::wstring path = FullPath(given);
    const std::size_t slash = path.find_last_of(L"\\/");
    if (IsDevicePath(path)) {
        return ToDevice(input, path, given, publish);  // NUL, CON, COM1, a pipe: as they are
    }
    if (slash == std::wstring::npos || path.find(L':', slash) != std::wstring::npos) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN,
                       "cannot write the text to " + Quoted(given) + ": a stream of a file cannot be replaced whole");
    }
    OwnedHandle existing = Own(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!existing) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return OutputFailure(given, error);
        }
        // A symbolic link to nothing: replacing it would lose the link, and
        // its target is not known to write through to.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return Failure(HOLVANE_TEXT_NOT_WRITTEN,
                           "cannot write the text to " + Quoted(given) + ": it is a link to a file that does not exist");
        }
        return ToDiskFile(input, path, given, false, invert);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool disk = GetFileType(existing.get()) == FILE_TYPE_DISK;
    if (disk && !GetFileInformationByHandle(existing.get(), &information)) {
        return OutputFailure(given, GetLastError());
    }
    const FileIdentity identity = IdentityOf(existing.get());
    // A symbolic link is written through to the file it names, the text made
    // beside that file: replacing the link itself would leave it a copy (and
    // Wine's ReplaceFileW deletes the file it named).
    const std::wstring target = disk ? FinalPath(existing.get()) : std::wstring();
    existing.reset();  // an open handle would stand in the way of replacing it
    if (!disk) {
        return ToDevice(input, path, given, publish);
    }
    if (SameFile(identity, input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "the output " + Quoted(given) + " is this very file; refused");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write the text to " + Quoted(given) + ": it is a directory");
    }
    // Refused before converting, as Windows refuses to replace it (and Wine run as root would not).
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write the text to " + Quoted(given) + ": it is read-only");
    }
    return ToDiskFile(input, target.empty() ? path : target, given, true, invert);
}

}  // namespace bmp2txt::windows
