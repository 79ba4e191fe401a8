// The conversion between a byte source and the text sink: the headers are
// loaded, then the pixels drawn, line by line.
#pragma once

#include <cstddef>

#include "convert/byte_source.h"
#include "convert/draw_settings.h"
#include "convert/result.h"
#include "convert/text_sink.h"

namespace holvane {

// Draws the bitmap that `source` holds into `sink` (opened, without its
// buffer) as `settings` ask, reading its pixels through a window of
// `windowBytes` (0: the default), and notes in `facts` what it found.
// Returns the loader's failure, kNoMemory, or the renderer's result; never
// kLoaded. A source of length kUnknownLength is read only as far as the
// headers say the bitmap goes.
Result DecodeBitmap(const ByteSource& source, TextSink& sink, const DrawSettings& settings, DecodeFacts& facts,
                    std::size_t windowBytes = 0);

// The same with the default settings, for Bitmap2Txt.
Result DecodeBitmap(const ByteSource& source, TextSink& sink, std::size_t windowBytes = 0);

}  // namespace holvane
