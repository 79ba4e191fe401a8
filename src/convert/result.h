// The one result type of the library: the exported results and the
// loader's own success, which never leaves the library.
#pragma once

#include <cstdint>

#include "holvane/results.h"

namespace holvane {

enum class Result : std::int32_t {
    kTextWritten = 999,
    kNotDrawn = 234,
    kFileNotOpened = 1,  // the bitmap could not be opened or read
    kMalformed = 2,
    kTextNotWritten = 3,
    kNotBmp = 4,
    kUnsupportedBitCount = 5,
    kNoMemory = 6,
    kLoaded = 7,  // the loader's success; the decoder goes on to draw
    kModuleRefused = 8,
    kTextTooLarge = 11,  // the text would pass the limit the caller set
};

// The loader's status is a Result: kLoaded or the first failure.
using LoadStatus = Result;

static_assert(static_cast<std::int32_t>(Result::kTextWritten) == HOLVANE_TEXT_WRITTEN);
static_assert(static_cast<std::int32_t>(Result::kNotDrawn) == HOLVANE_NOT_DRAWN);
static_assert(static_cast<std::int32_t>(Result::kFileNotOpened) == HOLVANE_BITMAP_NOT_OPENED);
static_assert(static_cast<std::int32_t>(Result::kMalformed) == HOLVANE_BITMAP_MALFORMED);
static_assert(static_cast<std::int32_t>(Result::kTextNotWritten) == HOLVANE_TEXT_NOT_WRITTEN);
static_assert(static_cast<std::int32_t>(Result::kNotBmp) == HOLVANE_NOT_A_BMP);
static_assert(static_cast<std::int32_t>(Result::kUnsupportedBitCount) == HOLVANE_BAD_BIT_COUNT);
static_assert(static_cast<std::int32_t>(Result::kNoMemory) == HOLVANE_NO_MEMORY);
static_assert(static_cast<std::int32_t>(Result::kModuleRefused) == HOLVANE_MODULE_REFUSED);
static_assert(static_cast<std::int32_t>(Result::kTextTooLarge) == HOLVANE_TEXT_TOO_LARGE);

// The value a caller of Bitmap2Txt sees. kLoaded is never one: the decoder
// always goes on from it, so seeing it here would be a fault of ours, and
// it is reported as the malformed input that led there.
constexpr std::int32_t ExportedResult(Result result) {
    return result == Result::kLoaded ? HOLVANE_BITMAP_MALFORMED : static_cast<std::int32_t>(result);
}

}  // namespace holvane
