// bmp2txt on Windows: the platform side of host.h, and wmain().
//
// Arguments arrive as UTF-16 and reach the library as they were typed. The
// library converts into a new hidden file beside a named output, which then
// replaces it, or into a named pipe of the host's own that the main thread
// relays to standard output or a device. The pieces: windows/inputs,
// windows/outputs, windows/streams, and windows/pending_files for Ctrl-C.
#include <windows.h>

#include <exception>
#include <new>

#include "holvane/bmp2txt.h"
#include "host.h"
#include "options.h"
#include "windows/files.h"
#include "windows/inputs.h"
#include "windows/outputs.h"
#include "windows/pending_files.h"
#include "windows/streams.h"

namespace bmp2txt {
namespace {

constexpr DWORD kPatienceAtExit = 60000;  // for the library to close a text it still writes

// Lines end in CR LF, as the texts do. A console is written in UTF-16, so
// that any name shows; anything else gets UTF-8. Empty when every byte was
// written, else why not.
std::string WriteText(DWORD which, std::string_view text) noexcept {
    const HANDLE handle = GetStdHandle(which);
    if (windows::Ending()) {
        return {};  // Ctrl-C is ending the process, which says nothing more
    }
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return "it is closed";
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
            written = windows::WriteAll(handle, lines.data(), lines.size());
        }
    } catch (const std::bad_alloc&) {
        written = windows::WriteAll(handle, text.data(), text.size());
    }
    const DWORD error = GetLastError();
    try {
        return written ? std::string() : windows::ErrorText(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

}  // namespace

Outcome Convert(const Job& job, bool invert, const std::function<void(TextStreamPtr)>& publish) {
    windows::Input input;
    if (std::optional<Outcome> failure = windows::OpenInput(job.input, input)) {
        return *failure;
    }
    Outcome outcome = job.target == Target::kStandardOutput ? windows::ToStandardOutput(input, publish)
                                                            : windows::ToFile(input, job.output, invert, publish);
    if (outcome.result == HOLVANE_NOT_DRAWN || outcome.result == HOLVANE_BAD_BIT_COUNT) {
        outcome.facts = windows::FactsOf(input);
    }
    return outcome;
}

Outcome ProbeInput(const HostString& input) { return windows::ProbeInput(input); }

std::size_t InputThatIsStandardOutput(const std::vector<HostString>& inputs) {
    const windows::FileIdentity output = windows::IdentityOf(GetStdHandle(STD_OUTPUT_HANDLE));
    for (std::size_t k = 0; output.known && k < inputs.size(); ++k) {
        const windows::OwnedHandle input =
            inputs[k] == L"-" ? nullptr
                              : windows::Own(CreateFileW(windows::FullPath(inputs[k]).c_str(), 0,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const HANDLE looked = inputs[k] == L"-" ? GetStdHandle(STD_INPUT_HANDLE) : input.get();
        if (looked != nullptr && windows::SameFile(windows::IdentityOf(looked), output)) {
            return k;
        }
    }
    return inputs.size();
}

bool StandardInputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool IsDirectory(const HostString& path) {
    const DWORD attributes = GetFileAttributesW(windows::FullPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HostString NameKey(const HostString& name) {
    HostString key = windows::FullPath(name);  // one slash, no "." or "..", as the file system sees it
    const int length = static_cast<int>(key.size());
    if (length > 0) {  // and without regard to case, as NTFS compares names
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, key.data(), length, key.data(), length, nullptr, nullptr, 0);
    }
    return key;
}

std::string NameForMessage(const HostString& name) { return windows::ToUtf8(name); }

void WriteStandardError(std::string_view text) noexcept { WriteText(STD_ERROR_HANDLE, text); }

std::string WriteStandardOutput(std::string_view text) { return WriteText(STD_OUTPUT_HANDLE, text); }

std::string FinishStandardOutput() { return {}; }  // Windows reports a failed write on the write itself

int ConversionsAtOnce() { return kMaxJobs; }  // handles are not counted against a limit here

void PrepareWorkerThread() noexcept {}

void ExitNow(int status) noexcept {
    windows::RemovePendingFiles(kPatienceAtExit);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));  // as _exit: no unwinding past running workers
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace bmp2txt

int wmain(int argc, wchar_t** argv) {
    bmp2txt::windows::InstallConsoleHandler();
    std::set_terminate([] {  // an exception nothing caught: pending files still go
        bmp2txt::WriteStandardError("bmp2txt: internal error\n");
        bmp2txt::ExitNow(bmp2txt::kExitInternal);
    });
    int status = HOLVANE_NO_MEMORY;
    try {
        status = bmp2txt::RunHost(std::vector<bmp2txt::HostString>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        bmp2txt::WriteStandardError("bmp2txt: out of memory\n");
    }
    if (bmp2txt::windows::Ending()) {
        Sleep(INFINITE);  // Ctrl-C's handler is deleting files, then ends the process with its own status
    }
    return status;
}
