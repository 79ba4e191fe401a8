// holvane_describe: a report put into words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "holvane/draw.h"

namespace holvane {

std::size_t DescribeReport(const holvane_draw_report* report, char* buffer, std::size_t size);

}  // namespace holvane

namespace holvane {

// HOLVANE_HINT_* for a report of a file that was not drawn.
std::uint32_t HintFor(const holvane_draw_report& report);

}  // namespace holvane
