// What the renderers share: the picture's shape, the kernels' choice and
// the inverted ramp of the fast paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/character_ramp.h"
#include "convert/conversion_state.h"
#include "convert/draw_settings.h"
#include "convert/row_kernels.h"
#include "convert/text_size.h"
#include "convert/text_sink.h"

namespace holvane::rendering {

// Pixels drawn per call of a kernel; a long row goes in several pieces.
inline constexpr std::size_t kSpanPixels = 64 * 1024;
// The same where each piece is first put in another form.
inline constexpr std::size_t kGeneralPiecePixels = 16 * 1024;

struct Picture {
    std::size_t width;  // pixels per row, > 0
    std::size_t rows;   // > 0
    bool topDown;       // stored top row first
    bool invert;        // the ramp reversed
    std::uint8_t background;  // what alpha is laid over, and what no RLE command draws: white, or black inverted
};

// Plain text of the default ramp, which the kernels draw straight from
// the rows, one character a pixel.
inline bool DrawnByKernels(const DrawSettings& settings, bool exact) {
    return exact && settings.format == OutputFormat::kText && settings.ramp.empty();
}

// Each ramp character's opposite, for inverted text.
constexpr std::array<char, 256> InvertedCharacters() {
    std::array<char, 256> inverted{};
    for (std::size_t i = 0; i < 16; ++i) {
        inverted[static_cast<unsigned char>(CharacterRamp[i])] = CharacterRamp[15 - i];
    }
    return inverted;
}
inline constexpr std::array<char, 256> kInverted = InvertedCharacters();

inline void InvertText(char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = kInverted[static_cast<unsigned char>(text[i])];
    }
}

// The stored row that is drawn as line `line`, counting from the top.
inline std::size_t StoredRow(const Picture& picture, std::size_t line) {
    return picture.topDown ? line : picture.rows - 1 - line;
}

// The sink flushed: kTextWritten, or kTextNotWritten.
Result Finish(TextSink& sink);

// Where uncompressed rows end: `needed` bytes hold every pixel, the last
// row's padding left out. A file must hold them (kMalformed before any
// text). A stream is never read past them and the last row's padding when
// it comes, so that nothing of the bitmap stays behind on a pipe: a
// bottom-up one, whose last rows are drawn first, that far now (kLoaded
// when the rows are all there); a top-down one as its rows are drawn, the
// window read front to back.
Result CheckRowsEnd(PixelWindow& window, std::uint64_t needed, std::uint64_t padded, bool topDown);

// The table of whichever 8-bit kernel draws, built for one palette.
struct IndexTables {
    IndexLevels levels{};
    std::unique_ptr<IndexPairCharacters[]> pairs;  // null where AVX2 draws from the levels
};

// False when memory for the pairs could not be had.
bool OpenIndexTables(IndexTables& tables, const LOGPALETTE& palette);

// The 8-bit kernel: AVX2 looks the characters up in registers (with
// levels); otherwise two pixels a lookup in 128 KiB of pairs.
bool UsesPairTable();
void DrawIndexes(const std::uint8_t* indexes, std::size_t count, const IndexLevels& levels,
                 const IndexPairCharacters* pairs, char* text);

// What a picture's pixels are, for drawing them.
enum class PixelKind { kNotDrawn, kIndexed, kBgr24, kDirect, kRle };

PixelKind KindOf(const BITMAPINFOHEADER& info, bool allKinds);

// `count` characters made by `put(text, done, n)` a piece at a time, with the
// invert applied; false once the sink has failed.
template <class Put>
bool WriteCharacters(TextSink& sink, std::size_t count, bool invert, Put put) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kSpanPixels, count - done);
        char* text = TextSpace(sink, piece);
        if (text == nullptr) {
            return false;
        }
        put(text, done, piece);
        if (invert) {
            InvertText(text, piece);
        }
        done += piece;
    }
    return true;
}

}  // namespace holvane::rendering
