// bmp2txt on Windows: platform.h's files, streams and process, and wmain().
// Arguments arrive as UTF-16; outputs are in windows/outputs, Ctrl-C in
// windows/pending_files.
#include "platform.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>

#include "holvane/results.h"
#include "messages.h"
#include "windows/files.h"
#include "windows/pending_files.h"
#include "util.h"

namespace bmp2txt::platform {
namespace {

std::uint64_t LengthOf(HANDLE file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// Standard input as the process holds it: a disk file read at offsets when
// nothing has read part of it; anything else (a pipe, a Unix descriptor
// without a Windows name) read as a stream.
std::optional<Outcome> OpenStandardInput(Input& input) {
    HANDLE duplicate = nullptr;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return InputFailure(Reason::kCannotRead, in == nullptr || in == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError());
    }
    input.file = windows::Own(duplicate);
    input.identity = IdentityOf(duplicate);
    LARGE_INTEGER position{};
    const bool whole = input.identity.known && SetFilePointerEx(duplicate, LARGE_INTEGER{}, &position, FILE_CURRENT) &&
                       position.QuadPart == 0;
    input.kind = whole ? InputKind::kFile : InputKind::kStream;
    input.length = whole ? LengthOf(duplicate) : 0;
    return std::nullopt;
}

// Lines end in CR LF, as the texts do. A console is written in UTF-16, so
// that any name shows; anything else gets UTF-8. Nothing when every byte was
// written, else why not.
std::optional<Outcome> WriteText(DWORD which, std::string_view text) noexcept {
    const HANDLE handle = GetStdHandle(which);
    if (windows::Ending()) {
        return std::nullopt;  // Ctrl-C is ending the process, which says nothing more
    }
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kStandardOutputClosed);
    }
    bool written = false;
    try {
        std::string lines;
        lines.reserve(text.size());
        for (char c : text) {
            if (c == '\n') {
                lines += '\r';
            }
            lines += c;
        }
        DWORD mode = 0;
        if (GetConsoleMode(handle, &mode)) {
            const std::wstring wide = windows::FromUtf8(lines);
            DWORD put = 0;
            written = WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr) && put == wide.size();
        } else {
            written = WriteAll(handle, lines.data(), lines.size());
        }
    } catch (const std::bad_alloc&) {
        written = WriteAll(handle, text.data(), text.size());
    }
    if (written) {
        return std::nullopt;
    }
    return OutputFailure(Reason::kCannotWriteStandardOutput, GetLastError());
}

constexpr DWORD kPatienceAtExit = 60000;

// Holds a folder open without sharing its deletion: another run's
// RemoveDirectoryW fails while it is held.
bool HoldFolder(const std::wstring& path, HeldFolder& held) {
    held.hold = windows::Own(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(held.hold);
}

// The console of standard output as the run found it, put back at its end.
struct Console {
    HANDLE handle = nullptr;
    DWORD mode = 0;
    UINT codePage = 0;
};
Console foundConsole;

}  // namespace

void CloseFile::operator()(Handle file) const noexcept { CloseHandle(file.value); }

SystemError LastError() { return GetLastError(); }

std::string ErrorText(SystemError error) { return windows::ErrorTextOf(error); }

bool IsOutOfMemory(SystemError error) { return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY; }

// ERROR_PIPE_NOT_CONNECTED is how Wine reports a Unix pipe whose reader has gone.
bool IsBrokenPipe(SystemError error) {
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

bool IsTooManyOpenFiles(SystemError error) { return error == ERROR_TOO_MANY_OPEN_FILES; }

std::optional<Outcome> OpenInput(const HostString& name, Input& input) {
    if (name == L"-") {
        return OpenStandardInput(input);
    }
    const std::wstring path = windows::FullPath(name);
    // Opening a pipe's client end would take its server's only instance, a device's could change it.
    if (windows::IsDevicePath(path)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, Reason::kDeviceOrPipe);
    }
    input.file = windows::Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!input.file) {
        return InputFailure(Reason::kCannotOpen, GetLastError());
    }
    const HANDLE file = Raw(input.file);
    const DWORD type = GetFileType(file);
    if (type == FILE_TYPE_PIPE) {
        input.kind = InputKind::kStream;
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, Reason::kNotAFile);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, Reason::kIsDirectory);
    }
    input.identity = IdentityOf(file);
    input.length = LengthOf(file);
    return std::nullopt;
}

NameKind KindOf(const HostString& name) {
    const std::wstring path = windows::FullPath(name);
    if (windows::IsDevicePath(path)) {
        return NameKind::kOther;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameKind::kMissing : NameKind::kOther;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameKind::kOther : NameKind::kRegular;
}

bool ReadAt(Native file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const bool done = ReadFile(file, buffer, static_cast<DWORD>(std::min<std::size_t>(size, kBlock)), &read, &at) ||
                      GetLastError() == ERROR_HANDLE_EOF;
    got = done ? read : 0;
    return done;
}

bool ReadStream(Native stream, void* buffer, std::size_t size, std::size_t& got) {
    DWORD read = 0;
    got = 0;
    if (ReadFile(stream, buffer, static_cast<DWORD>(std::min<std::size_t>(size, kBlock)), &read, nullptr)) {
        got = read;
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;  // the writer has gone: the end
}

bool WriteAll(Native file, const char* bytes, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(file, bytes, static_cast<DWORD>(std::min<std::size_t>(size, kBlock)), &put, nullptr)) {
            return false;
        }
        if (put == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += put;
        size -= put;
    }
    return true;
}

UniqueFile CreateSpool() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        return nullptr;
    }
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = std::wstring(folder, length) + L"bmp2txt-input-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(made.fetch_add(1)) + L".bmp";
        // Deleted with its last handle, so that nothing is left even when the process is killed.
        UniqueFile spool = windows::Own(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (spool || GetLastError() != ERROR_FILE_EXISTS) {
            return spool;
        }
    }
    return nullptr;
}

std::int32_t DrawFile(Native bitmap, Native text, const holvane_draw_options& options) {
    return holvane_draw_handle(bitmap, text, &options);
}

FileIdentity IdentityOf(Native file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information)) {
        return {true, true, information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    }
    // Wine's handles of Unix descriptors tell their index alone: the low half of the 128-bit id.
    FILE_ID_INFO id{};
    std::uint64_t index = 0;
    if (!GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        return {};
    }
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    return {true, false, 0, index};
}

FileIdentity IdentityOfName(const HostString& name) {
    const std::wstring path = windows::FullPath(name);
    if (windows::IsDevicePath(path)) {
        return {};  // opening a device or a pipe could change it
    }
    const UniqueFile file = windows::Own(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file ? IdentityOf(Raw(file)) : FileIdentity{};
}

std::optional<Outcome> PrepareFolder(const HostString& folder, HeldFolder& held) {
    held = HeldFolder{};
    const std::wstring path = windows::FullPath(folder);
    // Again while another run removes it between our look and our hold.
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kNotADirectory);
            }
            if (HoldFolder(path, held)) {
                return std::nullopt;
            }
            continue;
        }
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            held.made = HoldFolder(path, held);
            if (held.made) {
                return std::nullopt;
            }
            continue;
        }
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::size_t end = folder.find_last_not_of(L"\\/");
        const std::size_t slash = end == std::wstring::npos ? end : folder.find_last_of(L"\\/", end);
        Outcome failure = Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kNoParentFolder);
        failure.path = slash == std::wstring::npos ? L"." : folder.substr(0, slash == 0 ? 1 : slash);
        return failure;
    }
    return OutputFailure(Reason::kCannotMakeFolder, error);
}

void ReleaseFolder(const HostString& folder, HeldFolder& held, bool remove) noexcept {
    const bool made = held.made && held.hold;
    held = HeldFolder{};
    if (remove && made) {
        // Fails, as it should, when anything is in it or another run holds it.
        RemoveDirectoryW(windows::FullPath(folder).c_str());
    }
}

Native StandardInput() { return GetStdHandle(STD_INPUT_HANDLE); }

Native StandardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool StandardInputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardOutputIsTerminal(unsigned& columns, unsigned& rows) {
    columns = rows = 0;
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console)) {
        return false;
    }
    // A line as wide as the window would wrap before its line end.
    const int width = console.srWindow.Right - console.srWindow.Left;
    columns = width > 0 ? static_cast<unsigned>(width) : 0;
    rows = static_cast<unsigned>(console.srWindow.Bottom - console.srWindow.Top + 1);
    return true;
}

TerminalColors PrepareTerminal(bool colors) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) {
        return {};
    }
    if (foundConsole.handle == nullptr) {
        foundConsole = {out, mode, GetConsoleOutputCP()};
    }
    SetConsoleOutputCP(CP_UTF8);  // the library's text is UTF-8
    const DWORD escapes = ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    const bool shown = colors && ((mode & escapes) == escapes || SetConsoleMode(out, mode | escapes));
    return {shown, shown ? 24u : 0u};
}

std::string NameForMessage(const HostString& name) { return windows::ToUtf8(name); }

HostString NameKey(const HostString& name) {
    HostString key = windows::FullPath(name);  // one slash, no "." or "..", as the file system sees it
    const int length = static_cast<int>(key.size());
    if (length > 0) {  // and without regard to case, as NTFS compares names
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, key.data(), length, key.data(), length, nullptr, nullptr, 0);
    }
    return key;
}

void WriteStandardError(std::string_view text) noexcept { WriteText(STD_ERROR_HANDLE, text); }

std::optional<Outcome> WriteStandardOutput(std::string_view text) { return WriteText(STD_OUTPUT_HANDLE, text); }

std::optional<Outcome> FinishStandardOutput() { return std::nullopt; }  // Windows reports a failed write on the write itself

void OnBrokenStandardOutput() noexcept {}  // no SIGPIPE: the host says so and ends with 3

int ConversionsAtOnce() { return kMaxJobs; }  // handles are not counted against a limit here

void PrepareWorkerThread() noexcept {}

void ExitNow(int status) noexcept {
    windows::RemovePendingFiles(kPatienceAtExit);
    windows::RestoreConsole();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));  // as _exit: no unwinding past running workers
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace bmp2txt::platform

namespace bmp2txt::windows {

void RestoreConsole() noexcept {
    const platform::Console& found = platform::foundConsole;
    if (found.handle != nullptr) {
        SetConsoleMode(found.handle, found.mode);
        SetConsoleOutputCP(found.codePage);
    }
}

}  // namespace bmp2txt::windows

int wmain(int argc, wchar_t** argv) {
    bmp2txt::windows::InstallConsoleHandler();
    std::set_terminate([] {  // an exception nothing caught: pending files still go
        bmp2txt::platform::WriteStandardError(bmp2txt::kInternalErrorLine);
        bmp2txt::platform::ExitNow(bmp2txt::kExitInternal);
    });
    int status = HOLVANE_NO_MEMORY;
    try {
        status = bmp2txt::RunHost(std::vector<bmp2txt::HostString>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        bmp2txt::platform::WriteStandardError(bmp2txt::kOutOfMemoryLine);
    }
    if (bmp2txt::windows::Ending()) {
        Sleep(INFINITE);  // Ctrl-C's handler is deleting files, then ends the process with its own status
    }
    bmp2txt::windows::RestoreConsole();
    return status;
}
