// Pictures that are not BMPs (PNG, JPEG, GIF, WebP, TIFF), decoded by the
// system's own libraries (WIC on Windows) and handed to the drawing library
// as rows of pixels (holvane_draw_pixels). A decoder reads its input front to back through
// the source the drawing library would have read, and hands the rows over
// as they are decoded wherever its format allows, so that its memory does
// not grow with the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "holvane/draw.h"

namespace bmp2txt::decoders {

// The most a decoder holds of one picture at once where it must hold it
// whole: an interlaced PNG or GIF, a JPEG or TIFF turned by its
// orientation, a progressive JPEG's coefficients, the picture libwebp
// decodes into. A larger one is refused.
inline constexpr std::uint64_t kMostHeldWhole = std::uint64_t{256} << 20;

// An input read front to back from its first byte.
struct Input {
    const holvane_source* source = nullptr;
    std::uint64_t offset = 0;  // the next byte to read
    bool failed = false;       // the source answered failure
};

// Up to `size` bytes at the input's offset, fewer only at its end (or on a
// failure, `failed` then set); a stream is told it may let go of them.
std::size_t ReadNext(Input& input, void* buffer, std::size_t size);

// How a decoder's drawing ended.
enum class Refusal {
    kNone,         // `result` is the drawing library's: its report says the rest
    kReadFailed,   // the input's source answered failure
    kMalformed,    // the decoder refused the picture: `words` are its own
    kTooLarge,     // it would hold more than kMostHeldWhole: `needed` bytes, `words` say why
};
struct Decoded {
    std::int32_t result = HOLVANE_TEXT_WRITTEN;
    Refusal refusal = Refusal::kNone;
    std::string words;
    std::uint64_t needed = 0;
};

// Draws the picture on `input` to `sink` with `options` (whose report is
// filled as the drawing library fills it: the picture's and text's sizes).
using Decode = Decoded (*)(Input& input, const holvane_sink& sink, const holvane_draw_options& options);

// The decoder built in for a format that holvane_identify names, or null.
Decode DecoderFor(std::uint32_t fileFormat);

// 8, 4, 2 or 1: the most a decoder that can shrink a picture of `width` x
// `height` pixels as it decodes it (a JPEG's DCT, libwebp's scaler) may
// shrink it while each side stays at least twice the text's (in dots, for
// half blocks); `text` is the report holvane_measure filled. It is then
// drawn at that text's size.
unsigned ScaleFor(std::uint64_t width, std::uint64_t height, const holvane_draw_report& text, bool blocks);

// A picture with a side longer than HOLVANE_MAX_SIDE, refused in words.
Decoded SideTooLong(std::uint64_t width, std::uint64_t height);

// The decoders, each built only with its library (HOLVANE_HAVE_SPNG,
// HOLVANE_HAVE_JPEG, HOLVANE_HAVE_GIF, HOLVANE_HAVE_WEBP, HOLVANE_HAVE_TIFF).
Decoded DecodePng(Input& input, const holvane_sink& sink, const holvane_draw_options& options);
Decoded DecodeJpeg(Input& input, const holvane_sink& sink, const holvane_draw_options& options);
Decoded DecodeGif(Input& input, const holvane_sink& sink, const holvane_draw_options& options);
Decoded DecodeWebp(Input& input, const holvane_sink& sink, const holvane_draw_options& options);
Decoded DecodeTiff(Input& input, const holvane_sink& sink, const holvane_draw_options& options);

// Windows: every format WIC has a codec for on this system, among PNG,
// JPEG, GIF, TIFF and WebP (whose codec is installed apart).
bool WicDecodes(std::uint32_t fileFormat);
Decoded DecodeWic(Input& input, const holvane_sink& sink, const holvane_draw_options& options);

}  // namespace bmp2txt::decoders
