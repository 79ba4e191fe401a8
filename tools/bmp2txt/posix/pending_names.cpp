#include "posix/pending_names.h"

#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "host.h"

namespace bmp2txt::posix {
namespace {

// The handler reads these atomics, so they must not take a lock: on 32-bit
// ARM Linux they go through the kernel's compare-and-swap helper, which the
// compiler calls "sometimes" lock-free.
static_assert(ATOMIC_INT_LOCK_FREE > 0 && ATOMIC_BOOL_LOCK_FREE > 0);

constexpr int kHandledSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

PendingName pendingNames[kMaxJobs];  // a worker holds one at most

struct MadeFolder {
    std::atomic<bool> armed{false};
    int hold = -1;
    char path[PATH_MAX] = {};
};
MadeFolder madeFolder;  // one -O folder a run
std::atomic<int> committing{0};
std::atomic<bool> dying{false};

void OnSignal(int signal) {
    RemovePendingNames();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);  // blocked in here: it ends the process as the handler returns
}

sigset_t HandledSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kHandledSignals) {
        sigaddset(&signals, signal);
    }
    return signals;
}

}  // namespace

PendingName* Arm(int folder, const std::string& name) {
    for (PendingName& pending : pendingNames) {
        int expected = 0;
        if (pending.state.compare_exchange_strong(expected, 1)) {
            pending.folder = folder;
            const std::size_t length = name.copy(pending.name, sizeof pending.name - 1);
            pending.name[length] = '\0';
            pending.state.store(2);
            return &pending;
        }
    }
    return nullptr;
}

void Disarm(PendingName* pending) noexcept { pending->state.store(0); }

void ArmMadeFolder(int hold, const std::string& path) {
    if (path.size() < sizeof madeFolder.path) {
        madeFolder.hold = hold;
        path.copy(madeFolder.path, path.size());
        madeFolder.path[path.size()] = '\0';
        madeFolder.armed.store(true);
    }
}

void DisarmMadeFolder() noexcept { madeFolder.armed.store(false); }

void UnlinkPending::operator()(PendingName* pending) const noexcept {
    ::unlinkat(pending->folder, pending->name, 0);
    Disarm(pending);
}

// A handler that ran on the committing thread would wait for the very
// commit it interrupted: the signals wait for the commit instead.
thread_local sigset_t maskBeforeCommit;

bool EnterCommit() {
    const sigset_t signals = HandledSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, &maskBeforeCommit);
    committing.fetch_add(1);
    if (dying.load()) {
        LeaveCommit();
        return false;
    }
    return true;
}

void LeaveCommit() {
    committing.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &maskBeforeCommit, nullptr);
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_mask = HandledSignals();
    action.sa_flags = SA_RESTART;
    for (int signal : kHandledSignals) {
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);  // one the caller ignores stays ignored
        }
    }
    // A write past the file size limit fails (and the output is kept) instead of killing us.
    ::signal(SIGXFSZ, SIG_IGN);
}

void BlockHandledSignals() noexcept {
    const sigset_t signals = HandledSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void RemovePendingNames() noexcept {
    dying.store(true);
    for (int waited = 0; committing.load() != 0 && waited < 2000; ++waited) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    for (PendingName& pending : pendingNames) {
        if (pending.state.load() == 2) {
            ::unlinkat(pending.folder, pending.name, 0);
        }
    }
    // Only a run that alone holds the folder may have it exclusively; rmdir
    // fails, as it should, once a text is in it.
    if (madeFolder.armed.load() && ::flock(madeFolder.hold, LOCK_EX | LOCK_NB) == 0) {
        ::rmdir(madeFolder.path);
    }
}

}  // namespace bmp2txt::posix
