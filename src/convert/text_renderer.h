// Drawing a loaded bitmap as text.
#pragma once

#include "convert/conversion_state.h"
#include "convert/text_sink.h"

namespace holvane {

// Writes one line per pixel row, top row first, into `sink`. Returns
// HOLVANE_TEXT_WRITTEN, HOLVANE_NOT_DRAWN (before any text), or, with the
// text incomplete: HOLVANE_BITMAP_MALFORMED, HOLVANE_NO_MEMORY, or
// HOLVANE_TEXT_NOT_WRITTEN when the sink failed.
int RenderText(ConversionState& state, TextSink& sink);

}  // namespace holvane
