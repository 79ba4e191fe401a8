/*
 * Shared ground for the format decoders: it reads the input at a running offset, picks a reduction
 * by a power of two, words the refusal of an overlong side and maps a file format to its decode
 * function. The offset and the failed flag in Input carry over between calls, and once a read has
 * failed, later ones return 0.
 */
#include "decoders.h"

namespace bmp2txt::decoders {

std::size_t ReadNext(Input& input, void* buffer, std::size_t size) {
    std::size_t total = 0;
    const holvane_source& source = *input.source;
    while (total < size && !input.failed) {
        std::size_t got = 0;
        if (source.read_at(source.context, input.offset, static_cast<char*>(buffer) + total, size - total, &got) != 0) {
            input.failed = true;
        } else if (got == 0) {
            break;
        }
        input.offset += got;
        total += got;
    }
    // Without a known length, an end and a failure can look alike, so a read of zero bytes asks
    // the source once more; a failure here drops the bytes already gathered.
    if (source.length == HOLVANE_LENGTH_UNKNOWN && !input.failed) {
        std::size_t none = 0;
        char nothing = 0;
        input.failed = source.read_at(source.context, input.offset, &nothing, 0, &none) != 0;
    }
    return input.failed ? 0 : total;
}

unsigned ScaleFor(std::uint64_t width, std::uint64_t height, const holvane_draw_report& text, bool blocks) {
    const std::uint64_t dots = std::uint64_t{text.text_height} * (blocks ? 2 : 1);
    for (unsigned scale = 8; scale > 1; scale /= 2) {
        // Sides round up, and both must keep two pixels for each column or dot: 1000 pixels at 1/8
        // are 125, enough for 60 columns but not for 63.
        if ((width + scale - 1) / scale >= 2 * std::uint64_t{text.text_width} && (height + scale - 1) / scale >= 2 * dots) {
            return scale;
        }
    }
    return 1;
}

Decoded SideTooLong(std::uint64_t width, std::uint64_t height) {
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed,
            std::to_string(width) + " x " + std::to_string(height) + " pixels: a side longer than " +
                std::to_string(HOLVANE_MAX_SIDE),
            0};
}

Decode DecoderFor(std::uint32_t fileFormat) {
    switch (fileFormat) {
#if defined(HOLVANE_HAVE_SPNG)
        case HOLVANE_FILE_PNG: return DecodePng;
#endif
#if defined(HOLVANE_HAVE_JPEG)
        case HOLVANE_FILE_JPEG: return DecodeJpeg;
#endif
#if defined(HOLVANE_HAVE_GIF)
        case HOLVANE_FILE_GIF: return DecodeGif;
#endif
#if defined(HOLVANE_HAVE_WEBP)
        case HOLVANE_FILE_WEBP: return DecodeWebp;
#endif
#if defined(HOLVANE_HAVE_TIFF)
        case HOLVANE_FILE_TIFF: return DecodeTiff;
#endif
#if defined(_WIN32)
        case HOLVANE_FILE_PNG:
        case HOLVANE_FILE_JPEG:
        case HOLVANE_FILE_GIF:
        case HOLVANE_FILE_TIFF:
        // These labels overlap those above, so a Windows build must define none of those macros.
        case HOLVANE_FILE_WEBP: return WicDecodes(fileFormat) ? DecodeWic : nullptr;
#endif
        default: return nullptr;
    }
}

}  // namespace bmp2txt::decoders
