// The caller's options read and checked: every field in its range, or the
// one at fault named.
#pragma once

#include <cstdint>
#include <span>

#include "convert/draw_settings.h"
#include "convert/pixels_renderer.h"
#include "holvane/draw.h"

namespace holvane {

// Every flag holvane/draw.h defines; any other bit is refused.
inline constexpr std::uint32_t kKnownFlags =
    HOLVANE_DRAW_INVERT | HOLVANE_DRAW_ALL_KINDS | HOLVANE_DRAW_FILL | HOLVANE_DRAW_BLOCKS;

// What one call asks, taken from the caller's options.
struct Request {
    DrawSettings settings;
    std::span<const char> lineEnd;
    holvane_draw_report* report = nullptr;
    std::uint32_t flags = 0;   // as given, for the report
    std::uint32_t format = 0;  // as given
};

// Fills `request` from `options` (null: the defaults) and returns
// HOLVANE_FIELD_NONE, or the field whose value is not valid.
std::uint32_t ReadOptions(const holvane_draw_options* options, Request& request);

// The same for a picture of the caller's.
std::uint32_t CheckPixels(const holvane_pixels& pixels);

// A checked picture of the caller's in the decoder's terms; its rows come
// through the caller's own callback when it gave one.
CallerPixels ReadPixels(const holvane_pixels& pixels);

// A ramp of HOLVANE_MIN_RAMP to HOLVANE_MAX_RAMP code points of UTF-8, none a control character.
bool IsValidRamp(const char* ramp);

}  // namespace holvane
