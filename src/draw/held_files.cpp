// The drawing library's entries for a descriptor or handle the caller
// holds: the one part of the library over the platform layer, so that a
// build without files (WebAssembly) leaves both out.
#include "draw/entry.h"
#include "platform/files.h"

namespace holvane {
namespace {

struct HeldFiles {
    platform::HeldFile bitmap;
    platform::HeldFile text;
    Failure& failure;
};

bool ReadFromHeldFile(void* context, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    auto& files = *static_cast<HeldFiles*>(context);
    return platform::ReadHeldFileAt(files.bitmap, offset, into, got, files.failure.systemError);
}

bool WriteToHeldFile(void* context, std::span<const char> bytes) {
    auto& files = *static_cast<HeldFiles*>(context);
    return platform::WriteHeldFile(files.text, bytes, files.failure.systemError);
}

void ReserveInHeldFile(void* context, std::uint64_t bytes) {
    platform::ReserveHeldFile(static_cast<HeldFiles*>(context)->text, bytes);
}

std::int32_t DrawHeldFiles(platform::HeldFile bitmap, platform::HeldFile text, const holvane_draw_options* options) {
    return Guarded(options, [&](const Request& request, DecodeFacts& facts, Failure& failure) -> std::int32_t {
        std::uint64_t length = 0;
        if (!platform::MeasureHeldFile(bitmap, length, failure.systemError)) {
            failure.side = HOLVANE_SIDE_BITMAP;
            return HOLVANE_BITMAP_NOT_OPENED;
        }
        // Written at its own position, the text would overwrite the bitmap
        // as it is read: refused, as Bitmap2Txt refuses a text that is the bitmap.
        if (platform::SameFile(platform::IdentityOfHeldFile(bitmap), platform::IdentityOfHeldFile(text))) {
            failure.side = HOLVANE_SIDE_TEXT;
            return HOLVANE_TEXT_NOT_WRITTEN;
        }
        HeldFiles files{bitmap, text, failure};
        TextSink sink;
        OpenSink(sink, request, WriteToHeldFile, &files, ReserveInHeldFile);
        const ByteSource source{length, ReadFromHeldFile, &files};
        return ExportedResult(Decode(source, sink, request, facts, failure));
    });
}

}  // namespace
}  // namespace holvane

extern "C" {

#if defined(_WIN32)
HOLVANE_DRAW_API int32_t holvane_draw_handle(holvane_handle bitmap, holvane_handle text,
                                             const holvane_draw_options* options) {
    return holvane::DrawHeldFiles(bitmap, text, options);
}
#else
HOLVANE_DRAW_API int32_t holvane_draw_fd(int bitmap, int text, const holvane_draw_options* options) {
    return holvane::DrawHeldFiles(bitmap, text, options);
}
#endif

}  // extern "C"
