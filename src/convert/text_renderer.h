// Drawing a loaded bitmap as text.
#pragma once

#include "convert/conversion_state.h"
#include "convert/draw_settings.h"
#include "convert/text_sink.h"
#include "convert/text_size.h"

namespace holvane {

// Writes the text, `size` as ChooseTextSize gave it, top line first, into
// `sink`, reading the pixels through the state's window. Returns
// kTextWritten; kNotDrawn, kNoMemory or kMalformed before any text (a
// source that shrinks meanwhile is malformed later); or, with the text
// incomplete, kFileNotOpened (a read failed) or kTextNotWritten (the sink
// failed).
Result RenderText(ConversionState& state, TextSink& sink, const DrawSettings& settings, const TextSize& size);

// The text of a picture without pixels: `lines` empty lines, in the format asked for.
Result RenderEmptyLines(TextSink& sink, const DrawSettings& settings, std::uint64_t lines);

}  // namespace holvane
