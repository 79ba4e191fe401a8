// Several inputs: on the main thread one after the other, or on worker
// threads, each conversion on one. Texts bound for standard output keep the
// order of the operands: a conversion that is not yet first holds up to
// kHeld bytes of its text and then waits for its turn; the main thread says
// each job's message in order. Workers run at most `window` jobs ahead.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "fileio.h"
#include "host.h"
#include "messages.h"
#include "platform.h"
#include "progress.h"
#include "util.h"

namespace bmp2txt {
namespace {

constexpr std::size_t kHeld = std::size_t{1} << 20;

struct Batch;

struct Slot {
    Batch* batch = nullptr;
    std::size_t index = 0;
    std::string held;  // text written before the job's turn on standard output
    platform::SystemError error = 0;
    bool done = false;
    Outcome outcome;
};

struct Batch {
    const std::vector<Job>& jobs;
    const Drawing& drawing;
    std::size_t window;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::size_t next = 0;   // the next job to start
    std::size_t head = 0;   // the job whose text standard output takes now
    std::size_t finished = 0;
    std::size_t failed = 0;
    bool stopping = false;  // start no more jobs, write no more text
};

// The sink of a worker's text for standard output.
int WriteInTurn(void* context, const char* bytes, std::size_t size) {
    Slot& slot = *static_cast<Slot*>(context);
    Batch& batch = *slot.batch;
    std::unique_lock lock(batch.mutex);
    if (batch.head != slot.index && slot.held.size() + size <= kHeld) {
        slot.held.append(bytes, size);
        return 0;
    }
    batch.changed.wait(lock, [&] { return batch.stopping || batch.head == slot.index; });
    if (batch.stopping) {
        return 1;
    }
    lock.unlock();
    const platform::Native out = platform::StandardOutput();
    if ((!slot.held.empty() && !platform::WriteAll(out, slot.held.data(), slot.held.size())) ||
        !platform::WriteAll(out, bytes, size)) {
        slot.error = platform::LastError();
        return 1;
    }
    slot.held.clear();
    return 0;
}

void Work(Batch& batch) noexcept {
    platform::PrepareWorkerThread();
    std::unique_lock lock(batch.mutex);
    for (;;) {
        batch.changed.wait(lock, [&] {
            return batch.stopping || batch.next >= batch.jobs.size() || batch.next < batch.head + batch.window;
        });
        if (batch.stopping || batch.next >= batch.jobs.size()) {
            return;
        }
        Slot& slot = batch.slots[batch.next++];
        lock.unlock();
        Outcome outcome;
        try {
            const SharedOutput shared{holvane_sink{WriteInTurn, &slot}, &slot.error};
            outcome = Convert(batch.jobs[slot.index], batch.drawing, &shared);
        } catch (const std::bad_alloc&) {
            outcome = Failure(HOLVANE_NO_MEMORY, Reason::kOutOfMemory);
        }
        lock.lock();
        ++batch.finished;
        batch.failed += outcome.result != HOLVANE_TEXT_WRITTEN;
        slot.outcome = std::move(outcome);
        slot.done = true;
        batch.changed.notify_all();
    }
}

void Stop(Batch& batch) {
    const std::lock_guard lock(batch.mutex);
    batch.stopping = true;
    batch.changed.notify_all();
}

// Says how a job ended; returns its exit status. Standard output broken ends the batch.
int Report(const Job& job, const Outcome& outcome, bool& stop, Progress& progress) {
    if (outcome.result == HOLVANE_TEXT_WRITTEN) {
        return 0;
    }
    ClearProgress(progress);
    if (outcome.brokenStandardOutput) {
        platform::OnBrokenStandardOutput();  // returns only when SIGPIPE is ignored
        stop = true;
    }
    platform::WriteStandardError(DescribeFailure(job, outcome));
    return ExitStatusFor(outcome.result);
}

// A text that standard output did not take: every later one would go the same way.
bool StandardOutputFailed(const Job& job, const Outcome& outcome) {
    return job.target == Target::kStandardOutput && outcome.result == HOLVANE_TEXT_NOT_WRITTEN;
}

// Takes the jobs in order; returns the exit status.
int Collect(Batch& batch, Progress& progress) {
    int status = 0;
    for (std::size_t index = 0; index < batch.jobs.size(); ++index) {
        Slot& slot = batch.slots[index];
        std::unique_lock lock(batch.mutex);
        batch.head = index;
        batch.changed.notify_all();
        const auto ready = [&] { return slot.done || (batch.stopping && index >= batch.next); };
        while (!batch.changed.wait_for(lock, kProgressTick, ready)) {
            const std::size_t finished = batch.finished;
            const std::size_t failed = batch.failed;
            lock.unlock();
            UpdateProgress(progress, finished, failed);
            lock.lock();
        }
        if (!slot.done) {
            break;  // stopped before it started
        }
        const bool stopped = batch.stopping;
        const std::size_t finished = batch.finished;
        const std::size_t failures = batch.failed;
        lock.unlock();
        Outcome outcome = std::move(slot.outcome);
        if (outcome.result == HOLVANE_TEXT_WRITTEN && !slot.held.empty() &&
            !platform::WriteAll(platform::StandardOutput(), slot.held.data(), slot.held.size())) {
            const platform::SystemError error = platform::LastError();
            outcome = Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kCannotWriteStandardOutput, error);
            outcome.brokenStandardOutput = platform::IsBrokenPipe(error);
        }
        slot.held = std::string();
        if (stopped) {
            continue;  // a consequence of the failure that stopped the batch
        }
        bool stop = false;
        const int failed = Report(batch.jobs[index], outcome, stop, progress);
        status = status == 0 ? failed : status;
        UpdateProgress(progress, finished, failures);
        if (stop || StandardOutputFailed(batch.jobs[index], outcome)) {
            Stop(batch);  // every later text would go the same way
        }
    }
    return status;
}

// A thread that could not start: for want of memory (its stack) or of a
// thread the limits allow, which EAGAIN does not tell apart; either is the
// want of a resource, 6, as memory is.
int ThreadFailureStatus(const std::system_error& error) {
    return error.code() == std::errc::resource_unavailable_try_again ? HOLVANE_NO_MEMORY : kExitInternal;
}

// The jobs one after the other on this thread: no worker to start and wait
// for, which for a small picture is a third of the time.
int RunHere(const std::vector<Job>& jobs, const Drawing& drawing) {
    Progress progress = StartProgress(jobs);
    std::size_t done = 0;
    std::size_t failures = 0;
    int status = 0;
    for (const Job& job : jobs) {
        Outcome outcome;
        try {
            outcome = Convert(job, drawing, nullptr);
        } catch (const std::bad_alloc&) {
            outcome = Failure(HOLVANE_NO_MEMORY, Reason::kOutOfMemory);
        }
        bool stop = false;
        const int failed = Report(job, outcome, stop, progress);
        status = status == 0 ? failed : status;
        failures += outcome.result != HOLVANE_TEXT_WRITTEN;
        UpdateProgress(progress, ++done, failures);
        if (stop || StandardOutputFailed(job, outcome)) {
            break;
        }
    }
    ClearProgress(progress);
    return status;
}

}  // namespace

int RunBatch(const std::vector<Job>& jobs, int threads, const Drawing& drawing) {
    if (threads <= 1) {
        return RunHere(jobs, drawing);
    }
    Batch batch{jobs, drawing, 2 * static_cast<std::size_t>(threads), {}, {}, {}};
    std::vector<std::thread> workers;
    try {
        batch.slots.resize(jobs.size());
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            batch.slots[k].batch = &batch;
            batch.slots[k].index = k;
        }
        workers.reserve(static_cast<std::size_t>(threads));
        for (int k = 0; k < threads; ++k) {
            workers.emplace_back(Work, std::ref(batch));
        }
    } catch (const std::system_error& error) {
        if (workers.empty()) {
            platform::WriteStandardError(ThreadNotStarted(error));
            return ThreadFailureStatus(error);
        }
    } catch (const std::bad_alloc&) {
        platform::WriteStandardError(kOutOfMemoryLine);
        platform::ExitNow(HOLVANE_NO_MEMORY);
    }
    // Unwinding past running workers is not an option: a failure here ends
    // the process, their temporary files first.
    Progress progress = StartProgress(jobs);
    int status = 0;
    try {
        status = Collect(batch, progress);
    } catch (const std::bad_alloc&) {
        platform::WriteStandardError(kOutOfMemoryLine);
        platform::ExitNow(HOLVANE_NO_MEMORY);
    } catch (const std::exception& error) {
        platform::WriteStandardError(InternalError(error));
        platform::ExitNow(kExitInternal);
    }
    Stop(batch);
    for (std::thread& worker : workers) {
        worker.join();
    }
    ClearProgress(progress);
    return status;
}

}  // namespace bmp2txt
