/*
 * Draws a batch's progress as a single line on standard error, over the one before it.
 * StartProgress decides once whether a line is wanted and starts the clock, UpdateProgress redraws
 * as time allows, and ClearProgress blanks as many columns as the last draw recorded.
 */
#include "progress.h"

#include <algorithm>
#include <string>

#include "messages.h"
#include "platform.h"

namespace bmp2txt {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kQuietStart{1};

}  // namespace

Progress StartProgress(const std::vector<Job>& jobs) {
    Progress progress;
    progress.total = jobs.size();
    progress.wanted = jobs.size() > 1 && platform::StandardErrorIsTerminal() &&
                      std::all_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.target == Target::kFile; });
    progress.started = Clock::now();
    return progress;
}

void UpdateProgress(Progress& progress, std::size_t done, std::size_t failed) {
    if (!progress.wanted || done >= progress.total) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // A width of 0 means no line stands, so `drawn` is not consulted before the first draw or
    // after a clear.
    if (now - progress.started < kQuietStart || (progress.width != 0 && now - progress.drawn < kProgressTick)) {
        return;
    }
    const std::string line = DescribeProgress(done, progress.total, failed);
    // Padded over a longer line drawn before it.
    const std::size_t padding = progress.width > line.size() ? progress.width - line.size() : 0;
    std::string shown(1, '\r');
    shown.append(line).append(padding, ' ');
    platform::WriteStandardError(shown);
    // Padding counts too: 25 characters over 30 get 5 spaces and the width stays 30.
    progress.width = line.size() + padding;
    progress.drawn = now;
}

void ClearProgress(Progress& progress) {
    if (progress.width != 0) {
        std::string blank(1, '\r');
        blank.append(progress.width, ' ').push_back('\r');
        platform::WriteStandardError(blank);
        progress.width = 0;
    }
}

}  // namespace bmp2txt
