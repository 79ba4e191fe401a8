// Drawing uncompressed pictures of every kind, one character a pixel or
// scaled.
#pragma once

#include "convert/render_pieces.h"

namespace holvane::rendering {

// Returns as RenderText does, for a picture of a drawn kind.
Result RenderAnyUncompressed(ConversionState& state, const Picture& picture, const TextSize& size, bool exact,
                             const DrawSettings& settings, TextSink& sink);

}  // namespace holvane::rendering
