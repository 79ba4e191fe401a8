#include "windows/streams.h"

#include <atomic>
#include <span>

#include "holvane/bmp2txt.h"
#include "invert.h"

namespace bmp2txt {

struct TextStream {
    windows::OwnedHandle pipe;      // the server end of the library's pipe, opened for overlapped reads
    windows::OwnedHandle finished;  // set once the library's call has returned
    windows::OwnedHandle event;     // for the overlapped connect and reads
    windows::OwnedHandle owned;     // the target, unless it is standard output
    HANDLE target = nullptr;
    bool standardOutput = true;
    std::string name;  // for messages: the output, quoted
};

void TextStreamCloser::operator()(TextStream* stream) const noexcept { delete stream; }

namespace windows {
namespace {

struct SetEventCloser {
    void operator()(HANDLE event) const noexcept { SetEvent(event); }
};

std::wstring NewPipeName() {
    static std::atomic<unsigned> made{0};
    return L"\\\\.\\pipe\\bmp2txt-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(made.fetch_add(1));
}

OwnedHandle NewEvent() { return Own(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// The library writes into a named pipe that only this process can have
// made (one instance, the first); the main thread relays it to `target`.
Outcome ToStream(const Input& input, OwnedHandle owned, HANDLE target, const std::string& name, const Publish& publish) {
    const std::wstring pipeName = NewPipeName();
    OwnedHandle pipe = Own(CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                            kBlock, 0, nullptr));
    const OwnedHandle finished = NewEvent();
    HANDLE finishedCopy = nullptr;
    OwnedHandle event = NewEvent();
    if (!pipe || !finished || !event ||
        !DuplicateHandle(GetCurrentProcess(), finished.get(), GetCurrentProcess(), &finishedCopy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot make a pipe: " + ErrorText(GetLastError()));
    }
    OwnedHandle ownedCopy = Own(finishedCopy);
    const bool standardOutput = !owned;
    publish(TextStreamPtr(new TextStream{std::move(pipe), std::move(ownedCopy), std::move(event), std::move(owned), target,
                                         standardOutput, name}));
    // Set however the call ends: a relay waiting for the library to connect
    // then knows that it never will.
    const std::unique_ptr<void, SetEventCloser> signalWhenDone(finished.get());
    return CallLibrary(input.path, pipeName);
}

// Waits until the library has opened its end of the pipe; false when its
// call ended without opening it.
bool WaitForWriter(TextStream& stream, OVERLAPPED& io) {
    if (ConnectNamedPipe(stream.pipe.get(), &io)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
        return true;  // connected already; with ERROR_NO_DATA also gone again, leaving its bytes to read
    }
    if (error != ERROR_IO_PENDING) {
        return false;
    }
    const HANDLE events[] = {io.hEvent, stream.finished.get()};
    WaitForMultipleObjects(2, events, FALSE, INFINITE);
    DWORD ignored = 0;
    // A library that connected did so before its call returned: the connect is then complete.
    if (WaitForSingleObject(io.hEvent, 0) != WAIT_OBJECT_0) {
        CancelIoEx(stream.pipe.get(), &io);
        GetOverlappedResult(stream.pipe.get(), &io, &ignored, TRUE);
        return false;
    }
    return GetOverlappedResult(stream.pipe.get(), &io, &ignored, FALSE) || GetLastError() == ERROR_NO_DATA;
}

}  // namespace

Outcome ToStandardOutput(const Input& input, const Publish& publish) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "cannot write to standard output: " + ErrorText(ERROR_INVALID_HANDLE));
    }
    if (SameFile(IdentityOf(output), input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, "standard output is this very file; refused");
    }
    return ToStream(input, nullptr, output, "standard output", publish);
}

Outcome ToDevice(const Input& input, const std::wstring& path, const std::wstring& output, const Publish& publish) {
    OwnedHandle target =
        Own(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!target) {
        return OutputFailure(output, GetLastError());
    }
    const HANDLE handle = target.get();
    return ToStream(input, std::move(target), handle, Quoted(output), publish);
}

}  // namespace windows

RelayResult Relay(TextStream& stream, bool invert) {
    static std::unique_ptr<char[]> buffer;  // made when first needed; one relay runs at a time
    OVERLAPPED io{};
    io.hEvent = stream.event.get();
    if (!windows::WaitForWriter(stream, io)) {
        return {};  // nothing came; the library's result says why
    }
    // Only the library should be at the other end; anyone else is not relayed.
    ULONG client = 0;
    if (GetNamedPipeClientProcessId(stream.pipe.get(), &client) && client != GetCurrentProcessId()) {
        return {};
    }
    if (!buffer) {
        buffer = std::make_unique<char[]>(windows::kBlock);
    }
    for (;;) {
        DWORD got = 0;
        BOOL read = ReadFile(stream.pipe.get(), buffer.get(), windows::kBlock, &got, &io);
        if (!read && GetLastError() == ERROR_IO_PENDING) {
            read = GetOverlappedResult(stream.pipe.get(), &io, &got, TRUE);
        }
        if (!read) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA) {
                return {};  // the library has closed its end: the whole text is here
            }
            return RelayResult{false, false, "cannot read the text from the library: " + windows::ErrorText(error)};
        }
        if (invert) {
            InvertRamp(std::span<char>(buffer.get(), got));
        }
        if (!windows::WriteAll(stream.target, buffer.get(), got)) {
            const std::string where = stream.standardOutput ? "cannot write to standard output: "
                                                            : "cannot write the text to " + stream.name + ": ";
            return RelayResult{false, stream.standardOutput, where + windows::ErrorText(GetLastError())};
        }
    }
}

void Abandon(TextStreamPtr stream) noexcept {
    stream.reset();  // the pipe goes: the library's next write, or its open, fails
}

}  // namespace bmp2txt
