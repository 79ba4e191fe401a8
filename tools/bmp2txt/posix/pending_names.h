// The only names bmp2txt creates, hidden files beside an output and a
// folder made for -O, and the signal handlers that remove them before the
// signal takes its course. They live in fixed tables, so that a handler can
// reach them.
#pragma once

#include <atomic>
#include <climits>
#include <memory>
#include <string>

namespace bmp2txt::posix {

struct PendingName {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed: unlinked by a dying process
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

// Takes a free entry for `name` in `folder` and arms it; null if none is free.
PendingName* Arm(int folder, const std::string& name);
void Disarm(PendingName* pending) noexcept;

// Owns a created hidden file: unlinks it unless released after a rename.
struct UnlinkPending {
    void operator()(PendingName* pending) const noexcept;
};
using PendingFile = std::unique_ptr<PendingName, UnlinkPending>;

// Brackets creating and renaming a hidden name, which a dying process waits
// out before it unlinks; the handled signals wait meanwhile on this thread.
// False (do nothing) when the process is dying.
bool EnterCommit();
void LeaveCommit();

// The -O folder this run made, held by `hold`: a dying process removes it
// when it is empty and no other run holds it, as a failed run does.
void ArmMadeFolder(int hold, const std::string& path);
void DisarmMadeFolder() noexcept;

void InstallSignalHandlers();
// Worker threads block the handled signals: the handler then runs on the
// main thread, which never holds a commit, and a worker's write to a pipe
// the main thread gave up on fails with EPIPE instead of raising SIGPIPE.
void BlockHandledSignals() noexcept;
// Unlinks every armed name, then removes the made folder; async-signal-safe.
void RemovePendingNames() noexcept;

}  // namespace bmp2txt::posix
