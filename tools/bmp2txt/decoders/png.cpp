// PNG through libspng: every colour type and bit depth as 8-bit grey, grey
// and alpha, RGB or RGBA (tRNS as alpha), handed over row by row as it is
// inflated; an interlaced picture decoded whole first, within kMostHeldWhole.
#include <spng.h>

#include <memory>
#include <new>

#include "decoders.h"

namespace bmp2txt::decoders {
namespace {

// The most kept of ancillary chunks (text, an ICC profile): one, and all.
constexpr std::size_t kChunkLimit = std::size_t{4} << 20;
constexpr std::size_t kChunkCacheLimit = std::size_t{16} << 20;

struct FreeContext {
    void operator()(spng_ctx* context) const noexcept { spng_ctx_free(context); }
};

struct Png {
    std::unique_ptr<spng_ctx, FreeContext> context;
    int error = 0;  // libspng's, once a row could not be decoded
    std::size_t rowBytes = 0;
    std::uint32_t height = 0;
    std::unique_ptr<unsigned char[]> row;
};

struct Layout {
    int spngFormat;
    std::uint32_t pixelsFormat;
    std::size_t channels;
};

// Alpha only where the picture has it (an alpha channel, or tRNS).
Layout LayoutFor(const spng_ihdr& header, bool transparency) {
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const bool alpha = transparency || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (grey && !alpha && header.bit_depth <= 8) {
        return {SPNG_FMT_G8, HOLVANE_PIXELS_GRAY, 1};
    }
    if (grey && alpha) {
        return {SPNG_FMT_GA8, HOLVANE_PIXELS_GRAY_ALPHA, 2};
    }
    return alpha ? Layout{SPNG_FMT_RGBA8, HOLVANE_PIXELS_RGBA, 4} : Layout{SPNG_FMT_RGB8, HOLVANE_PIXELS_RGB, 3};
}

int ReadPng(spng_ctx*, void* user, void* data, std::size_t length) {
    Input& input = *static_cast<Input*>(user);
    const std::size_t got = ReadNext(input, data, length);
    return input.failed ? SPNG_IO_ERROR : got < length ? SPNG_IO_EOF : 0;
}

// The next row, in order; the chunks after the last one are read with it,
// so that a file cut short after its pixels is found so before the text ends.
int NextRow(void* context, std::uint32_t row, const void** pixels) {
    Png& png = *static_cast<Png*>(context);
    int error = spng_decode_row(png.context.get(), png.row.get(), png.rowBytes);
    if (error == SPNG_EOI && row + 1 == png.height) {
        error = spng_decode_chunks(png.context.get());
    }
    if (error != 0) {
        png.error = error;
        return 1;
    }
    *pixels = png.row.get();
    return 0;
}

Decoded Refused(const Input& input, int error) {
    if (input.failed) {
        return {HOLVANE_CALLBACK_FAILED, Refusal::kReadFailed, {}, 0};
    }
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed, spng_strerror(error), 0};
}

}  // namespace

Decoded DecodePng(Input& input, const holvane_sink& sink, const holvane_draw_options& options) {
    Png png;
    png.context.reset(spng_ctx_new(0));
    if (!png.context) {
        throw std::bad_alloc();
    }
    spng_ctx* context = png.context.get();
    spng_set_image_limits(context, HOLVANE_MAX_SIDE, HOLVANE_MAX_SIDE);
    spng_set_chunk_limits(context, kChunkLimit, kChunkCacheLimit);
    spng_set_png_stream(context, ReadPng, &input);
    spng_ihdr header{};
    if (const int error = spng_get_ihdr(context, &header); error != 0) {
        return Refused(input, error);
    }
    if (const std::int32_t measured = holvane_measure(header.width, header.height, &options);
        measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    spng_trns transparency{};
    const int noTransparency = spng_get_trns(context, &transparency);  // reads the chunks up to the pixels
    if (noTransparency != 0 && noTransparency != SPNG_ECHUNKAVAIL) {
        return Refused(input, noTransparency);
    }
    const bool hasTransparency = noTransparency == 0;
    const Layout layout = LayoutFor(header, hasTransparency);
    const int flags = hasTransparency ? SPNG_DECODE_TRNS : 0;
    holvane_pixels pixels{sizeof pixels, header.width, header.height, layout.pixelsFormat, nullptr, 0, nullptr, nullptr};
    std::unique_ptr<unsigned char[]> whole;
    png.rowBytes = header.width * layout.channels;
    png.height = header.height;
    if (header.interlace_method != SPNG_INTERLACE_NONE) {
        std::size_t size = 0;
        if (const int error = spng_decoded_image_size(context, layout.spngFormat, &size); error != 0) {
            return Refused(input, error);
        }
        if (size > kMostHeldWhole) {
            return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "interlaced", size};
        }
        whole = std::make_unique_for_overwrite<unsigned char[]>(size);
        int error = spng_decode_image(context, whole.get(), size, layout.spngFormat, flags);
        error = error == 0 ? spng_decode_chunks(context) : error;
        if (error != 0) {
            return Refused(input, error);
        }
        pixels.data = whole.get();
        pixels.stride = static_cast<std::ptrdiff_t>(png.rowBytes);
    } else {
        if (const int error = spng_decode_image(context, nullptr, 0, layout.spngFormat, flags | SPNG_DECODE_PROGRESSIVE);
            error != 0) {
            return Refused(input, error);
        }
        png.row = std::make_unique_for_overwrite<unsigned char[]>(png.rowBytes);
        pixels.read_row = NextRow;
        pixels.context = &png;
    }
    const std::int32_t result = holvane_draw_pixels(&pixels, &sink, &options);
    if (result == HOLVANE_CALLBACK_FAILED && (png.error != 0 || input.failed) &&
        options.report != nullptr && options.report->failed_side == HOLVANE_SIDE_BITMAP) {
        return Refused(input, png.error);
    }
    return {result, Refusal::kNone, {}, 0};
}

}  // namespace bmp2txt::decoders
