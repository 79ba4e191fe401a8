/*
 * Holds the decisions the renderers share: whether the pixel rows are all there, which 8-bit
 * kernel draws, and what kind of pixels a header describes. The kernel choice links three
 * functions: UsesPairTable makes it, OpenIndexTables builds only the matching table, and
 * DrawIndexes reads it back from whether `pairs` is null.
 */
#include "convert/render_pieces.h"

#include "platform/memory.h"

namespace holvane::rendering {

Result CheckRowsEnd(PixelWindow& window, std::uint64_t needed, std::uint64_t padded, bool topDown) {
    if (needed > window.source.length) {
        return Result::kMalformed;
    }
    Result failure = Result::kMalformed;
    if (window.source.length == kUnknownLength) {
        // From here on MoveWindow cuts its reads at this length. window.stream was set when the
        // window opened and stays true, so forwardOnly still takes effect.
        window.source.length = padded;
        if (topDown) {
            window.forwardOnly = true;
            return Result::kLoaded;
        }
        // Asking for the last pixel byte pulls the stream up to there, and the fill may go on
        // through the padding. Only that byte is required, so a stream that lacks just the padding
        // passes. `needed` must be above 0.
        if (WindowBytes(window, needed - 1, 1, failure) == nullptr) {
            return failure;
        }
    }
    return Result::kLoaded;
}

Result Finish(TextSink& sink) {
    return FlushTextSink(sink) ? Result::kTextWritten : Result::kTextNotWritten;
}

bool UsesPairTable() {
#if HOLVANE_HAVE_SSSE3_KERNEL
    return !ProcessorHasAvx2();
#else
    return true;
#endif
}

// With the levels chosen, `pairs` stays null, and DrawIndexes takes that as the sign to use AVX2.
bool OpenIndexTables(IndexTables& tables, const LOGPALETTE& palette) {
    if (!UsesPairTable()) {
        tables.levels = LevelsForPalette(palette);
        return true;
    }
    tables.pairs = platform::AllocateArray<IndexPairCharacters>(1);
    if (!tables.pairs) {
        return false;
    }
    FillPairCharacters(CharactersForPalette(palette), tables.pairs[0]);
    return true;
}

void DrawIndexes(const std::uint8_t* indexes, std::size_t count, [[maybe_unused]] const IndexLevels& levels,
                 const IndexPairCharacters* pairs, char* text) {
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (pairs == nullptr) {
        DrawIndexedPixelsAvx2(indexes, count, levels, text);
        return;
    }
#endif
    // Where the AVX2 kernel is not built in, `pairs` must not be null; UsesPairTable is then true,
    // so OpenIndexTables has filled it or returned false.
    DrawIndexedPixels(indexes, count, *pairs, text);
}

// The order matters: uncompressed 8 and 24 bits and RLE8 are settled before `allKinds` is looked
// at, so they are drawn either way; the other kinds need it set.
PixelKind KindOf(const BITMAPINFOHEADER& info, bool allKinds) {
    const std::uint32_t bits = info.biBitCount;
    const std::uint32_t compression = info.biCompression;
    if (compression == kCompressionNone && (bits == 8 || bits == 24)) {
        return bits == 8 ? PixelKind::kIndexed : PixelKind::kBgr24;
    }
    if (IsRle8(info)) {
        return PixelKind::kRle;
    }
    if (!allKinds) {
        return PixelKind::kNotDrawn;
    }
    if (compression == kCompressionNone && (bits == 1 || bits == 2 || bits == 4)) {
        return PixelKind::kIndexed;
    }
    if (bits == 4 && compression == kCompressionRle4) {
        return PixelKind::kRle;
    }
    // Bit fields are Windows': to OS/2, compression 3 and 4 are other codings.
    const std::uint32_t header = info.biSize;
    const bool windowsHeader = header == 40 || header == 52 || header == 56 || header == 108 || header == 124;
    const bool bitFields =
        windowsHeader && (compression == kCompressionBitFields || compression == kCompressionAlphaBitFields);
    // A 16-bit picture with a 64-byte header is kDirect when uncompressed but kNotDrawn under
    // compression 3, as that size is not among the Windows ones.
    if ((bits == 16 || bits == 32) && (compression == kCompressionNone || bitFields)) {
        return PixelKind::kDirect;
    }
    return PixelKind::kNotDrawn;
}

}  // namespace holvane::rendering
