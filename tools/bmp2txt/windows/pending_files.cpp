#include "windows/pending_files.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "util.h"
#include "windows/files.h"

namespace bmp2txt::windows {
namespace {

std::mutex mutex;  // the entries, and the decision to end
std::list<PendingEntry> entries;
std::atomic<bool> ending{false};

bool SetDeletePending(HANDLE file, bool pending) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

void Erase(PendingEntry* entry) {
    entries.remove_if([&](const PendingEntry& candidate) { return &candidate == entry; });
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // Closing the console, logging off and shutting down end the process a
    // few seconds after this handler starts; Ctrl-C and Ctrl-Break can wait.
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    RemovePendingFiles(closing ? 4000 : 60000);
    RestoreConsole();  // the console outlives us: cmd goes on with the code page it had
    // Ended as the system's own handler would, but at once: no unwinding,
    // no DLL detaching while workers may hold locks in the library.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

}  // namespace

void DeletePending::operator()(PendingEntry* entry) const noexcept {
    const std::lock_guard lock(mutex);
    if (!entry->deleted) {
        DeleteFileW(entry->path.c_str());
    }
    Erase(entry);
}

PendingFile CreatePendingFile(const std::wstring& folder, const std::wstring& base, platform::UniqueFile& file) {
    const std::lock_guard lock(mutex);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (ending.load()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return nullptr;
        }
        // The entry before the file, so that nothing can fail once the file is there; in the
        // \\?\ form when the hidden name makes the path too long for Win32.
        entries.push_back(PendingEntry{FullPath(folder + HiddenName(base))});
        // Its deletion shared, so that a handler can delete it while the library writes it.
        file = Own(CreateFileW(entries.back().path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            entries.back().deletedWithHandle = SetDeletePending(platform::Raw(file), true);
            return PendingFile(&entries.back());
        }
        const DWORD error = GetLastError();
        entries.pop_back();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            SetLastError(error);
            return nullptr;
        }
    }
    return nullptr;
}

bool CommitPending(PendingFile& file, platform::UniqueFile& handle,
                   const std::function<bool(const std::wstring& path)>& commit) {
    const std::lock_guard lock(mutex);
    if (ending.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    if (file->deletedWithHandle) {
        if (!SetDeletePending(platform::Raw(handle), false)) {
            return false;
        }
        file->deletedWithHandle = false;  // a failure from here on deletes it by name
    }
    handle.reset();
    if (!commit(file->path)) {
        return false;
    }
    Erase(file.release());
    return true;
}

void KeepPending(PendingFile& file) {
    const std::lock_guard lock(mutex);
    Erase(file.release());
}

bool Ending() noexcept { return ending.load(); }

void InstallConsoleHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void RemovePendingFiles(DWORD patience) noexcept {
    ending.store(true);
    const ULONGLONG deadline = GetTickCount64() + patience;
    for (;;) {
        bool left = false;
        {
            const std::lock_guard lock(mutex);  // waits out a commit in progress
            for (PendingEntry& entry : entries) {
                if (!entry.deleted && entry.deletedWithHandle) {
                    entry.deleted = true;  // it goes with the process's handles
                } else if (!entry.deleted) {
                    const bool gone = DeleteFileW(entry.path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
                                      GetLastError() == ERROR_PATH_NOT_FOUND;
                    entry.deleted = gone;
                    left = left || !gone;
                }
            }
        }
        if (!left || GetTickCount64() >= deadline) {
            return;
        }
        Sleep(5);  // the library still writes one; it lets go when its call ends
    }
}

}  // namespace bmp2txt::windows
