/*
 * Runs the conversion in a fixed order: load the headers, choose the text size from them, check
 * the limits, allocate the sink's buffer, render. The first step that fails ends it with its
 * result.
 */
#include "convert/bitmap_decoder.h"

#include "convert/bitmap_loader.h"
#include "convert/text_renderer.h"

namespace holvane {

Result DecodeBitmap(const ByteSource& source, TextSink& sink, const DrawSettings& settings, DecodeFacts& facts,
                    std::size_t windowBytes) {
    ConversionState state;
    const LoadStatus status = ReadBitmapFile(source, state, windowBytes, &facts, settings.allKinds);
    if (status != Result::kLoaded) {
        return status;
    }
    const TextSize size = ChooseTextSize(state.infoHeader, settings);
    // Must come before the allocation, which sizes the buffer from facts.textBytes, a field that
    // loading the headers leaves untouched.
    if (const Result limits = CheckTextLimits(size, settings, sink.lineEnd.size(), facts); limits != Result::kLoaded) {
        return limits;
    }
    if (!AllocateTextBuffer(sink, facts.textBytes, settings.format == OutputFormat::kText && settings.ramp.empty())) {
        return Result::kNoMemory;
    }
    return RenderText(state, sink, settings, size);
}

Result DecodeBitmap(const ByteSource& source, TextSink& sink, std::size_t windowBytes) {
    DecodeFacts facts;
    return DecodeBitmap(source, sink, DrawSettings{}, facts, windowBytes);
}

}  // namespace holvane
