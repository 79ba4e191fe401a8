// PNG through libspng: every colour type and bit depth handed over as 8-bit
// grey, grey and alpha, RGB or RGBA (tRNS as alpha), row by row as it is
// inflated; an interlaced picture decoded whole first, within kMostHeldWhole.
#include <spng.h>

#include <cstring>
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

// What the drawing library is handed: 8 bits a channel, alpha only where
// the picture has it (an alpha channel, or tRNS).
struct Layout {
    std::uint32_t format;  // HOLVANE_PIXELS_*
    std::size_t channels;
};

Layout LayoutFor(const spng_ihdr& header, bool transparency) {
    switch (header.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE: return transparency ? Layout{HOLVANE_PIXELS_GRAY_ALPHA, 2} : Layout{HOLVANE_PIXELS_GRAY, 1};
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return {HOLVANE_PIXELS_GRAY_ALPHA, 2};
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return {HOLVANE_PIXELS_RGBA, 4};
        default: return transparency ? Layout{HOLVANE_PIXELS_RGBA, 4} : Layout{HOLVANE_PIXELS_RGB, 3};
    }
}

// libspng inflates, unfilters and deinterlaces the rows in the PNG's own
// sample format (SPNG_FMT_PNG, 16 bits in host order); they are turned
// into 8 bits a channel here (libspng's own conversion of samples smaller
// than a byte takes some 30 ns a pixel).
struct Png {
    std::unique_ptr<spng_ctx, FreeContext> context;
    spng_ihdr header{};
    Layout layout{};
    bool transparency = false;
    spng_trns trns{};
    unsigned char palette[256][4] = {};  // RGBA; indexes past PLTE are opaque black
    unsigned char greyBytes[256][8] = {};  // grey of 1, 2 or 4 bits: the 8-bit pixels of each byte
    std::size_t packedBytes = 0;         // a row as libspng gives it
    std::unique_ptr<unsigned char[]> packed;
    std::unique_ptr<unsigned char[]> row;
    const unsigned char* whole = nullptr;  // an interlaced picture, decoded whole
    int error = 0;                         // libspng's, once a row could not be decoded
};

// Sample `x` of a row of `depth`-bit samples (1, 2, 4, 8 or 16).
unsigned Sample(const unsigned char* row, std::size_t x, unsigned depth) {
    if (depth == 16) {
        std::uint16_t value;
        std::memcpy(&value, row + 2 * x, 2);
        return value;
    }
    if (depth == 8) {
        return row[x];
    }
    const std::size_t bit = x * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// Grey samples smaller than a byte, without tRNS, a byte at a time.
void ExpandSmallGrey(const Png& png, const unsigned char* in, unsigned char* out) {
    const std::size_t perByte = 8 / png.header.bit_depth;
    const std::size_t width = png.header.width;
    std::size_t x = 0;
    for (; x + perByte <= width; x += perByte) {
        std::memcpy(out + x, png.greyBytes[*in++], perByte);
    }
    if (x < width) {
        std::memcpy(out + x, png.greyBytes[*in], width - x);
    }
}

void ExpandRow(const Png& png, const unsigned char* in, unsigned char* out) {
    const spng_ihdr& header = png.header;
    const unsigned depth = header.bit_depth;
    const std::size_t width = header.width;
    if (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE && depth < 8 && !png.transparency) {
        ExpandSmallGrey(png, in, out);
        return;
    }
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        const std::size_t channels = png.layout.channels;
        for (std::size_t x = 0; x < width; ++x) {
            std::memcpy(out + x * channels, png.palette[Sample(in, x, depth)], channels);
        }
        return;
    }
    const std::size_t samples = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE         ? 1
                                : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR       ? 3
                                                                                       : 4;
    const unsigned maximum = (1u << depth) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        bool keyed = png.transparency;  // the tRNS colour is transparent
        for (std::size_t c = 0; c < samples; ++c) {
            const unsigned value = Sample(in, x * samples + c, depth);
            const unsigned key = samples == 1 ? png.trns.gray : c == 0 ? png.trns.red : c == 1 ? png.trns.green : png.trns.blue;
            keyed = keyed && value == key;
            *out++ = static_cast<unsigned char>(depth == 16 ? value >> 8 : value * 255 / maximum);
        }
        if (png.transparency) {
            *out++ = keyed ? 0 : 255;
        }
    }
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
    const unsigned char* packed = png.whole != nullptr ? png.whole + row * png.packedBytes : png.packed.get();
    if (png.whole == nullptr) {
        int error = spng_decode_row(png.context.get(), png.packed.get(), png.packedBytes);
        if (error == SPNG_EOI && row + 1 == png.header.height) {
            error = spng_decode_chunks(png.context.get());
        }
        if (error != 0) {
            png.error = error;
            return 1;
        }
    }
    const bool asIs = png.header.bit_depth == 8 && png.header.color_type != SPNG_COLOR_TYPE_INDEXED && !png.transparency;
    if (!asIs) {
        ExpandRow(png, packed, png.row.get());
        packed = png.row.get();
    }
    *pixels = packed;
    return 0;
}

Decoded Refused(const Input& input, int error) {
    if (input.failed) {
        return {HOLVANE_CALLBACK_FAILED, Refusal::kReadFailed, {}, 0};
    }
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed, spng_strerror(error), 0};
}

// The palette as RGBA, with tRNS's alpha.
int ReadPalette(Png& png) {
    spng_plte plte{};
    if (const int error = spng_get_plte(png.context.get(), &plte); error != 0) {
        return error;
    }
    for (std::uint32_t k = 0; k < 256; ++k) {
        png.palette[k][3] = 255;
    }
    for (std::uint32_t k = 0; k < plte.n_entries && k < 256; ++k) {
        png.palette[k][0] = plte.entries[k].red;
        png.palette[k][1] = plte.entries[k].green;
        png.palette[k][2] = plte.entries[k].blue;
    }
    for (std::uint32_t k = 0; png.transparency && k < png.trns.n_type3_entries && k < 256; ++k) {
        png.palette[k][3] = png.trns.type3_alpha[k];
    }
    return 0;
}

}  // namespace

Decoded DecodePng(Input& input, const holvane_sink& sink, const holvane_draw_options& options) {
    const auto owned = std::make_unique<Png>();
    Png& png = *owned;
    png.context.reset(spng_ctx_new(0));
    if (!png.context) {
        throw std::bad_alloc();
    }
    spng_ctx* context = png.context.get();
    spng_set_image_limits(context, HOLVANE_MAX_SIDE, HOLVANE_MAX_SIDE);
    spng_set_chunk_limits(context, kChunkLimit, kChunkCacheLimit);
    spng_set_png_stream(context, ReadPng, &input);
    spng_ihdr& header = png.header;
    if (const int error = spng_get_ihdr(context, &header); error != 0) {
        return Refused(input, error);
    }
    if (const std::int32_t measured = holvane_measure(header.width, header.height, &options);
        measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    const int noTransparency = spng_get_trns(context, &png.trns);  // reads the chunks up to the pixels
    if (noTransparency != 0 && noTransparency != SPNG_ECHUNKAVAIL) {
        return Refused(input, noTransparency);
    }
    png.transparency = noTransparency == 0;
    png.layout = LayoutFor(header, png.transparency);
    if (header.bit_depth < 8) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (std::size_t x = 0; x < 8u / header.bit_depth; ++x) {
                const unsigned char packed = static_cast<unsigned char>(byte);
                png.greyBytes[byte][x] = static_cast<unsigned char>(Sample(&packed, x, header.bit_depth) * 255 /
                                                                     ((1u << header.bit_depth) - 1));
            }
        }
    }
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        if (const int error = ReadPalette(png); error != 0) {
            return Refused(input, error);
        }
    }
    std::size_t wholeBytes = 0;
    if (const int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &wholeBytes); error != 0) {
        return Refused(input, error);
    }
    png.packedBytes = wholeBytes / header.height;
    png.row = std::make_unique_for_overwrite<unsigned char[]>(header.width * png.layout.channels);
    std::unique_ptr<unsigned char[]> whole;
    if (header.interlace_method != SPNG_INTERLACE_NONE) {
        if (wholeBytes > kMostHeldWhole) {
            return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "interlaced", wholeBytes};
        }
        whole = std::make_unique_for_overwrite<unsigned char[]>(wholeBytes);
        int error = spng_decode_image(context, whole.get(), wholeBytes, SPNG_FMT_PNG, 0);
        error = error == 0 ? spng_decode_chunks(context) : error;
        if (error != 0) {
            return Refused(input, error);
        }
        png.whole = whole.get();
    } else {
        if (const int error = spng_decode_image(context, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE); error != 0) {
            return Refused(input, error);
        }
        png.packed = std::make_unique_for_overwrite<unsigned char[]>(png.packedBytes);
    }
    const holvane_pixels pixels{sizeof pixels, header.width, header.height, png.layout.format, nullptr, 0, NextRow, &png};
    const std::int32_t result = holvane_draw_pixels(&pixels, &sink, &options);
    if (result == HOLVANE_CALLBACK_FAILED && (png.error != 0 || input.failed) && options.report != nullptr &&
        options.report->failed_side == HOLVANE_SIDE_BITMAP) {
        return Refused(input, png.error);
    }
    return {result, Refusal::kNone, {}, 0};
}

}  // namespace bmp2txt::decoders
