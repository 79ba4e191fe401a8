// Loading a bitmap's headers from a byte source into the conversion state,
// with a window over the source for its pixels.
#pragma once

#include <cstddef>

#include "convert/byte_source.h"
#include "convert/conversion_state.h"
#include "convert/draw_settings.h"

namespace holvane {

// The window, whatever the picture (never more than the source holds): a
// row longer than that is read in pieces, so memory stays bounded.
inline constexpr std::size_t kDefaultWindowBytes = 128 << 10;

// Reads and parses the headers of `source` and opens the window over it, of
// `windowBytes` (at least 16), or of the default size when 0. Returns
// kLoaded with the whole state filled, or the first failure: kFileNotOpened
// (a read failed), kNotBmp, kMalformed, kUnsupportedBitCount, kNoMemory. The
// state is replaced only on kLoaded. The first bytes, and the headers once
// parsed, are noted in `facts` when it is given. `allKinds` as for
// ParseBitmapHeaders.
LoadStatus ReadBitmapFile(const ByteSource& source, ConversionState& state, std::size_t windowBytes = 0,
                          DecodeFacts* facts = nullptr, bool allKinds = false);

}  // namespace holvane
