// The one result type of the library: the exported results and the
// loader's own success, which never leaves the library.
#pragma once

#include <cstdint>

#include "holvane/results.h"

namespace holvane {

enum class Result : std::int32_t {
    kTextWritten = HOLVANE_TEXT_WRITTEN,
    kNotDrawn = HOLVANE_NOT_DRAWN,
    kFileNotOpened = HOLVANE_BITMAP_NOT_OPENED,  // the bitmap could not be opened or read
    kMalformed = HOLVANE_BITMAP_MALFORMED,
    kTextNotWritten = HOLVANE_TEXT_NOT_WRITTEN,
    kNotBmp = HOLVANE_NOT_A_BMP,
    kUnsupportedBitCount = HOLVANE_BAD_BIT_COUNT,
    kNoMemory = HOLVANE_NO_MEMORY,
    kLoaded = 7,  // the loader's success; the decoder goes on to draw
    kModuleRefused = HOLVANE_MODULE_REFUSED,
    kTextTooLarge = HOLVANE_TEXT_TOO_LARGE,  // the text would pass the limit the caller set
};

// The loader's status is a Result: kLoaded or the first failure.
using LoadStatus = Result;

// The value a caller of Bitmap2Txt sees. kLoaded is never one: the decoder
// always goes on from it, so seeing it here would be a fault of ours, and
// it is reported as the malformed input that led there.
constexpr std::int32_t ExportedResult(Result result) {
    return result == Result::kLoaded ? HOLVANE_BITMAP_MALFORMED : static_cast<std::int32_t>(result);
}

}  // namespace holvane
