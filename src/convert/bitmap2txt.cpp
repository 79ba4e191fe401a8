// The exported entry: opens the text file, loads the bitmap, draws it.
#include "holvane/bmp2txt.h"

#include <exception>

#include "convert/bitmap_loader.h"
#include "convert/text_renderer.h"
#include "platform/files.h"

namespace holvane {
namespace {

bool WriteToOutput(void* output, std::span<const char> bytes) {
    return platform::WriteOutput(*static_cast<platform::OutputFile*>(output), bytes);
}

int LoadAndRender(const platform::NativePath& bitmap, platform::OutputFile& output) {
    ConversionState state;
    const LoadStatus status = ReadBitmapFile(bitmap, state);
    if (status != kLoaded) {
        return status;
    }
    TextSink sink;
    if (!OpenTextSink(sink, WriteToOutput, &output)) {
        return HOLVANE_NO_MEMORY;
    }
    return RenderText(state, sink);
}

int ConvertBitmapToText(const holvane_char16* bmpPath, const holvane_char16* txtPath) {
    platform::NativePath bitmap;
    platform::NativePath text;
    const bool bitmapNamed = platform::ToNativePath(bmpPath, bitmap);
    if (!platform::ToNativePath(txtPath, text)) {
        return HOLVANE_TEXT_NOT_WRITTEN;
    }
    // The text file is opened, and emptied, before the bitmap is read.
    platform::OutputFile output;
    if (platform::OpenOutputFile(text, bitmapNamed ? &bitmap : nullptr, output) != platform::OutputOpen::kOpened) {
        return HOLVANE_TEXT_NOT_WRITTEN;
    }
    const int result = bitmapNamed ? LoadAndRender(bitmap, output) : HOLVANE_BITMAP_NOT_OPENED;
    if (result != HOLVANE_TEXT_WRITTEN) {
        // No partial picture is ever left behind.
        platform::DiscardOutput(output);
        platform::CloseOutput(output);
        return result;
    }
    return platform::CloseOutput(output) ? HOLVANE_TEXT_WRITTEN : HOLVANE_TEXT_NOT_WRITTEN;
}

}  // namespace
}  // namespace holvane

extern "C" HOLVANE_API int32_t HOLVANE_CALL Bitmap2Txt(const holvane_char16* bmpPath,
                                                       const holvane_char16* txtPath) {
    // Nothing may escape into the host: whatever the standard library throws
    // (in practice, only on exhausted memory) becomes a result.
    try {
        return holvane::ConvertBitmapToText(bmpPath, txtPath);
    } catch (...) {
        return HOLVANE_NO_MEMORY;
    }
}
