// The conversion between a byte source and the text sink: the headers are
// loaded, then the pixels drawn, line by line.
#pragma once

#include <cstddef>

#include "convert/byte_source.h"
#include "convert/result.h"
#include "convert/text_sink.h"

namespace holvane {

// Draws the bitmap that `source` holds into `sink` (opened, without its
// buffer), reading its pixels through a window of `windowBytes` (0: the
// default). Returns the loader's failure, kNoMemory, or the renderer's
// result; never kLoaded.
Result DecodeBitmap(const ByteSource& source, TextSink& sink, std::size_t windowBytes = 0);

}  // namespace holvane
