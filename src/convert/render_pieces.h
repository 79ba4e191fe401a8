// What the renderers share: the picture's shape, the kernels' choice, the
// inverted ramp, and scaled lines written as their rows are summed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/character_ramp.h"
#include "convert/conversion_state.h"
#include "convert/row_kernels.h"
#include "convert/scaled_rows.h"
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
};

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
// text). A stream is read that far now, with the last row's padding when it
// comes, so that nothing of the bitmap stays behind on a pipe, and no
// further; kLoaded when the rows are all there.
Result CheckRowsEnd(PixelWindow& window, std::uint64_t needed, std::uint64_t padded);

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

// The scaled text's lines, written as the display rows they cover end.
struct ScaledLines {
    RowSums sums;
    std::uint64_t textHeight = 0;
    std::uint64_t pictureHeight = 0;
    std::uint64_t next = 0;  // the next line to write
};

// Whether display row `row` ends the next line.
bool EndsALine(const ScaledLines& lines, std::uint64_t row);
// Every line whose rows end with display row `row`, once it is summed.
bool WriteEndedLines(ScaledLines& lines, std::uint64_t row, TextSink& sink, bool invert);
// After display row `row` is summed, and counted: the lines it ends.
bool EndDisplayRow(ScaledLines& lines, std::uint64_t row, TextSink& sink, bool invert);
// kLoaded, or kNoMemory.
Result OpenScaledLines(ScaledLines& lines, const Picture& picture, const TextSize& size);

}  // namespace holvane::rendering
