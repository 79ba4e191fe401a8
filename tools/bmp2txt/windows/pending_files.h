// The only files bmp2txt names on Windows, hidden ones beside an output,
// and the console handler that deletes them when Ctrl-C, Ctrl-Break or
// closing the console ends the process.
//
// Such a file is made delete-pending as soon as it exists, so that however
// the process ends (a hard kill, a crash) the system deletes it with its
// last handle; only just before it is renamed into place is that undone.
// Where a file system cannot do that, the host holds the file open, sharing
// its deletion, while the library writes it: a handler deletes it at once,
// and stops any new file from being made or committed.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform.h"

namespace bmp2txt::windows {

struct PendingEntry {
    std::wstring path;
    bool deleted = false;           // by the handler, which leaves the entry to its owner
    bool deletedWithHandle = false;  // delete-pending: the system deletes it with its last handle
};

// Owns a hidden file: deletes it unless released.
struct DeletePending {
    void operator()(PendingEntry* entry) const noexcept;
};
using PendingFile = std::unique_ptr<PendingEntry, DeletePending>;

// A new, empty file ".BASE.bmp2txt-XXXXXX" in `folder` (which ends in a
// separator), created exclusively, delete-pending where the file system
// allows, and opened into `file`; null with the reason in GetLastError
// (ERROR_OPERATION_ABORTED once the process is ending).
PendingFile CreatePendingFile(const std::wstring& folder, const std::wstring& base, platform::UniqueFile& file);

// Unless the process is ending: keeps the file from deletion, closes
// `handle` (its only handle, which would stand in the way of a rename) and
// runs `commit`, so that a handler never deletes a file while it is given
// its final name; `commit` says whether the file now has that name (it is
// then released) and sets the last error when not. False with
// ERROR_OPERATION_ABORTED when ending.
bool CommitPending(PendingFile& file, platform::UniqueFile& handle,
                   const std::function<bool(const std::wstring& path)>& commit);

// Releases a file that must outlive the process, without deleting it.
void KeepPending(PendingFile& file);

// Whether a handler or ExitNow has begun ending the process.
bool Ending() noexcept;

void InstallConsoleHandler();
// Deletes every pending file, waiting at most `patience` for the library to
// close those it still writes; nothing pending is made or committed after.
void RemovePendingFiles(DWORD patience) noexcept;

}  // namespace bmp2txt::windows
