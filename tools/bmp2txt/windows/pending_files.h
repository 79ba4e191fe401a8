// The only files bmp2txt names on Windows, hidden ones beside an output,
// and the console handler that deletes them when Ctrl-C, Ctrl-Break or
// closing the console ends the process.
//
// The host holds such a file open, sharing its deletion, while the library
// writes it: a handler deletes it at once, and stops any new file from being
// made or committed.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform.h"

namespace bmp2txt::windows {

struct PendingEntry {
    std::wstring path;
    bool deleted = false;  // by the handler, which leaves the entry to its owner
};

// Owns a hidden file: deletes it unless released.
struct DeletePending {
    void operator()(PendingEntry* entry) const noexcept;
};
using PendingFile = std::unique_ptr<PendingEntry, DeletePending>;

// A new, empty file ".BASE.bmp2txt-XXXXXX" in `folder` (which ends in a
// separator), created exclusively and opened into `file`; null with the
// reason in GetLastError (ERROR_OPERATION_ABORTED once the process is ending).
PendingFile CreatePendingFile(const std::wstring& folder, const std::wstring& base, platform::UniqueFile& file);

// Runs `commit` unless the process is ending, so that a handler never
// deletes a file while it is given its final name; `commit` says whether
// the file now has that name (it is then released) and sets the last error
// when not. False with ERROR_OPERATION_ABORTED when ending.
bool CommitPending(PendingFile& file, const std::function<bool(const std::wstring& path)>& commit);

// Releases a file that must outlive the process, without deleting it.
void KeepPending(PendingFile& file);

// Whether a handler or ExitNow has begun ending the process.
bool Ending() noexcept;

void InstallConsoleHandler();
// Deletes every pending file, waiting at most `patience` for the library to
// close those it still writes; nothing pending is made or committed after.
void RemovePendingFiles(DWORD patience) noexcept;

}  // namespace bmp2txt::windows
