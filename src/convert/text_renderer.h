// Drawing a loaded bitmap as text.
#pragma once

#include "convert/conversion_state.h"
#include "convert/draw_settings.h"
#include "convert/text_sink.h"

namespace holvane {

// Writes one line per pixel row, top row first, into `sink`, reading the
// pixels through the state's window. Returns kTextWritten, kNotDrawn (before
// any text), or, with the text incomplete: kMalformed, kFileNotOpened (a
// read failed), kNoMemory, or kTextNotWritten when the sink failed.
// The text's size is noted in `facts`.
Result RenderText(ConversionState& state, TextSink& sink, const DrawSettings& settings, DecodeFacts& facts);

// The bytes of the text a drawn picture gives: one line end (of
// `lineEndSize` bytes) a row, and a character a pixel when the width is
// above 0.
std::uint64_t TextLengthOf(const BitmapHeaders& headers, std::size_t lineEndSize);

}  // namespace holvane
