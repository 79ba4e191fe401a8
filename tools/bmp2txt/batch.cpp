// Several inputs on several threads, each conversion on one thread. The
// main thread takes the jobs in order: it relays each streamed text as it
// comes and prints each job's message, so that texts and messages keep the
// order of the operands. Workers run at most `window` jobs ahead of it.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "holvane/bmp2txt.h"
#include "host.h"
#include "messages.h"

namespace bmp2txt {
namespace {

struct Slot {
    TextStreamPtr stream;  // a published text, until the main thread takes it
    bool published = false;
    bool done = false;
    Outcome outcome;
};

struct Batch {
    const std::vector<Job>& jobs;
    bool invert;
    std::size_t window;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::size_t next = 0;   // the next job to start
    std::size_t head = 0;   // the first job the main thread is not done with
    bool stopping = false;  // start no more jobs
};

void Work(Batch& batch) noexcept {
    PrepareWorkerThread();
    std::unique_lock lock(batch.mutex);
    for (;;) {
        batch.changed.wait(lock, [&] {
            return batch.stopping || batch.next >= batch.jobs.size() || batch.next < batch.head + batch.window;
        });
        if (batch.stopping || batch.next >= batch.jobs.size()) {
            return;
        }
        const std::size_t index = batch.next++;
        lock.unlock();
        Outcome outcome;
        try {
            outcome = Convert(batch.jobs[index], batch.invert, [&](TextStreamPtr stream) {
                const std::lock_guard published(batch.mutex);
                batch.slots[index].stream = std::move(stream);
                batch.slots[index].published = true;
                batch.changed.notify_all();
            });
        } catch (const std::bad_alloc&) {
            outcome = Outcome{HOLVANE_NO_MEMORY, "out of memory", {}};
        }
        lock.lock();
        batch.slots[index].outcome = std::move(outcome);
        batch.slots[index].done = true;
        batch.changed.notify_all();
    }
}

void Stop(Batch& batch) {
    const std::lock_guard lock(batch.mutex);
    batch.stopping = true;
    batch.changed.notify_all();
}

// Takes the jobs in order; returns the exit status.
int Collect(Batch& batch) {
    int status = 0;
    for (std::size_t index = 0; index < batch.jobs.size(); ++index) {
        Slot& slot = batch.slots[index];
        std::unique_lock lock(batch.mutex);
        batch.changed.wait(lock, [&] { return slot.published || slot.done || (batch.stopping && index >= batch.next); });
        if (!slot.published && !slot.done) {
            break;  // stopped before it started
        }
        bool relayFailed = false;
        if (slot.published) {
            TextStreamPtr stream = std::move(slot.stream);
            const bool stopping = batch.stopping;
            lock.unlock();
            const RelayResult relay = stopping ? RelayResult{} : Relay(*stream, batch.invert);
            Abandon(std::move(stream));
            if (!relay.written) {
                relayFailed = true;
                WriteStandardError(DescribeFailure(batch.jobs[index], Outcome{HOLVANE_TEXT_NOT_WRITTEN, relay.reason, {}}));
                status = status == 0 ? ExitStatusFor(HOLVANE_TEXT_NOT_WRITTEN) : status;
                if (relay.standardOutput) {
                    Stop(batch);  // every later text would go the same way
                }
            }
            lock.lock();
        }
        batch.changed.wait(lock, [&] { return slot.done; });
        const Outcome outcome = std::move(slot.outcome);
        const bool stopping = batch.stopping;
        batch.head = index + 1;
        batch.changed.notify_all();
        lock.unlock();
        if (outcome.result == HOLVANE_TEXT_WRITTEN || relayFailed || stopping) {
            continue;  // written; or its failure already said, or a consequence of the one that stopped the batch
        }
        WriteStandardError(DescribeFailure(batch.jobs[index], outcome));
        status = status == 0 ? ExitStatusFor(outcome.result) : status;
        if (outcome.result == HOLVANE_MODULE_REFUSED) {
            Stop(batch);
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

// One job into a file: converted on this thread, with no worker to start
// and wait for, which for a small picture is a third of the time. Should
// the output turn out to be a stream (a FIFO, a terminal), a thread of its
// own relays it.
int RunOne(const Job& job, bool invert) {
    RelayResult relay;
    std::thread relayer;
    Outcome outcome;
    try {
        outcome = Convert(job, invert, [&](TextStreamPtr stream) {
            relayer = std::thread([&relay, invert, published = std::move(stream)]() mutable {
                relay = Relay(*published, invert);
                Abandon(std::move(published));
            });
        });
    } catch (const std::bad_alloc&) {
        outcome = Outcome{HOLVANE_NO_MEMORY, "out of memory", {}};
    } catch (const std::system_error& error) {
        outcome = Outcome{ThreadFailureStatus(error), std::string("cannot start a thread: ") + error.what(), {}};
    }
    if (relayer.joinable()) {
        relayer.join();
    }
    if (!relay.written) {
        WriteStandardError(DescribeFailure(job, Outcome{HOLVANE_TEXT_NOT_WRITTEN, relay.reason, {}}));
        return ExitStatusFor(HOLVANE_TEXT_NOT_WRITTEN);
    }
    if (outcome.result != HOLVANE_TEXT_WRITTEN) {
        WriteStandardError(DescribeFailure(job, outcome));
        return ExitStatusFor(outcome.result);
    }
    return 0;
}

}  // namespace

int RunBatch(const std::vector<Job>& jobs, int threads, bool invert) {
    if (jobs.size() == 1 && jobs[0].target == Target::kFile) {
        return RunOne(jobs[0], invert);
    }
    Batch batch{jobs, invert, 2 * static_cast<std::size_t>(threads), {}, {}, {}};
    std::vector<std::thread> workers;
    try {
        batch.slots.resize(jobs.size());
        workers.reserve(static_cast<std::size_t>(threads));
        for (int k = 0; k < threads; ++k) {
            workers.emplace_back(Work, std::ref(batch));
        }
    } catch (const std::system_error& error) {
        if (workers.empty()) {
            WriteStandardError(std::string("bmp2txt: cannot start a thread: ") + error.what() + "\n");
            return ThreadFailureStatus(error);
        }
    } catch (const std::bad_alloc&) {
        WriteStandardError("bmp2txt: out of memory\n");
        ExitNow(HOLVANE_NO_MEMORY);
    }
    // Unwinding past running workers is not an option: a failure here ends
    // the process, their temporary files first.
    int status = 0;
    try {
        status = Collect(batch);
    } catch (const std::bad_alloc&) {
        WriteStandardError("bmp2txt: out of memory\n");
        ExitNow(HOLVANE_NO_MEMORY);
    } catch (const std::exception& error) {
        WriteStandardError(std::string("bmp2txt: ") + error.what() + "\n");
        ExitNow(kExitInternal);
    }
    Stop(batch);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return status;
}

}  // namespace bmp2txt
