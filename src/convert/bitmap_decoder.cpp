#include "convert/bitmap_decoder.h"

#include "convert/bitmap_loader.h"
#include "convert/text_renderer.h"

namespace holvane {

Result DecodeBitmap(const ByteSource& source, TextSink& sink, std::size_t windowBytes) {
    ConversionState state;
    const LoadStatus status = ReadBitmapFile(source, state, windowBytes);
    if (status != Result::kLoaded) {
        return status;
    }
    if (!AllocateTextBuffer(sink, TextLengthOf(state))) {
        return Result::kNoMemory;
    }
    return RenderText(state, sink);
}

}  // namespace holvane
