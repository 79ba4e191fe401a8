// The progress line of a long batch into files: on standard error when it
// is a terminal, from the batch's first second on, at most a few times a
// second, rewritten in place and cleared before any other line and at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "host.h"

namespace bmp2txt {

struct Progress {
    bool wanted = false;  // standard error is a terminal and every text goes to a file
    std::size_t total = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point drawn;
    std::size_t width = 0;  // of the line on the terminal; 0: none
};

// How often a waiting batch looks at the time.
inline constexpr std::chrono::milliseconds kProgressTick{250};

Progress StartProgress(const std::vector<Job>& jobs);
// Draws the line when it is wanted and its time has come.
void UpdateProgress(Progress& progress, std::size_t done, std::size_t failed);
// Takes the line off the terminal, if one is there.
void ClearProgress(Progress& progress);

}  // namespace bmp2txt
