// Drawing RLE8 and RLE4 pictures, one character a pixel or scaled, from a
// first pass's note of where each row starts.
#pragma once

#include "convert/render_pieces.h"

namespace holvane::rendering {

// Returns kTextWritten, or kNoMemory, kMalformed, kFileNotOpened (before
// any text for the data's faults), or kTextNotWritten.
Result RenderRle(ConversionState& state, const Picture& picture, const TextSize& size, bool exact,
                 const DrawSettings& settings, TextSink& sink);

}  // namespace holvane::rendering
