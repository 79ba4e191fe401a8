#include "convert/rle_renderer.h"

#include <algorithm>

#include "convert/pixel_formats.h"
#include "convert/rle_decoder.h"
#include "platform/memory.h"

namespace holvane::rendering {
namespace {

constexpr std::uint8_t kWhite[3] = {255, 255, 255};

// RLE rows drawn one character a pixel; pixels no command draws are spaces.
struct ExactRleRow {
    TextSink& sink;
    const IndexCharacters& characters;  // inverted when the text is
    char blank;
    // RLE8's literal runs through the 8-bit kernels, then inverted if asked.
    const IndexLevels& levels;
    const IndexPairCharacters* pairs;
    bool invert;
    bool ok = true;
    void Skip(std::size_t count) {
        ok = ok && WriteCharacters(sink, count, false, [&](char* text, std::size_t, std::size_t n) { std::fill_n(text, n, blank); });
    }
    void Run(std::size_t count, std::uint8_t index) {
        const char c = characters[index];
        ok = ok && WriteCharacters(sink, count, false, [&](char* text, std::size_t, std::size_t n) { std::fill_n(text, n, c); });
    }
    void Literal(std::size_t count, const std::uint8_t* indexes) {
        if (count >= 32) {
            ok = ok && WriteCharacters(sink, count, invert, [&](char* text, std::size_t done, std::size_t n) {
                DrawIndexes(indexes + done, n, levels, pairs, text);
            });
            return;
        }
        ok = ok && WriteCharacters(sink, count, false, [&](char* text, std::size_t done, std::size_t n) {
            // Locals: the stores could alias anything behind a reference.
            const char* table = characters.data();
            const std::uint8_t* from = indexes + done;
            for (std::size_t i = 0; i < n; ++i) {
                text[i] = table[from[i]];
            }
        });
    }
};

// RLE rows summed for scaled text; pixels no command draws are white.
struct ScaledRleRow {
    RowSums& sums;
    const std::array<std::uint8_t, 768>& palette;
    std::uint8_t* bgr;  // room for kExpandPixels
    std::size_t x = 0;
    static constexpr std::size_t kExpandPixels = 4096;
    void Skip(std::size_t count) {
        if (count == sums.pictureWidth) {
            AddWhiteRow(sums);
        } else if (count > 0) {
            AddRun(sums, x, count, kWhite);
        }
        x += count;
    }
    void Run(std::size_t count, std::uint8_t index) {
        AddRun(sums, x, count, palette.data() + 3 * index);
        x += count;
    }
    void Literal(std::size_t count, const std::uint8_t* indexes) {
        for (std::size_t done = 0; done < count;) {
            const std::size_t piece = std::min(kExpandPixels, count - done);
            for (std::size_t i = 0; i < piece; ++i) {
                std::copy_n(palette.data() + 3 * indexes[done + i], 3, bgr + 3 * i);
            }
            AddBgr(sums, x, piece, bgr);
            x += piece;
            done += piece;
        }
    }
};

}  // namespace

Result RenderRle(ConversionState& state, const Picture& picture, const TextSize& size, bool exact, TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    if (state.pixelRows > window.source.length) {
        return Result::kMalformed;
    }
    const unsigned bitCount = state.infoHeader.biBitCount;
    // A note of where each row starts, in place of the picture.
    auto starts = platform::AllocateArray<RleRowStart>(picture.rows);
    if (!starts) {
        return Result::kNoMemory;
    }
    const auto palette = PaletteBgr(state.palette);
    IndexTables tables;
    if (exact && !OpenIndexTables(tables, state.palette)) {
        return Result::kNoMemory;
    }
    ScaledLines lines;
    std::unique_ptr<std::uint8_t[]> bgr;
    if (!exact) {
        bgr = platform::AllocateArray<std::uint8_t>(3 * ScaledRleRow::kExpandPixels);
        if (!bgr || OpenScaledLines(lines, picture, size) != Result::kLoaded) {
            return Result::kNoMemory;
        }
    }
    const bool stream = window.source.length == kUnknownLength;
    if (stream) {
        // The data's end is found only by reading it: never past the size
        // the header gives (or, without one, past what is asked).
        window.readAhead = 4096;
        window.readAheadEnd = state.pixelRows + state.infoHeader.biSizeImage;
    }
    Result failure = Result::kMalformed;
    std::uint64_t dataEnd = 0;
    if (!IndexRle(window, state.pixelRows, bitCount, picture.width, picture.rows, starts.get(), dataEnd, failure)) {
        return failure;
    }
    if (stream) {
        window.source.length = dataEnd;
    }
    IndexCharacters characters = CharactersForPalette(state.palette);
    if (picture.invert) {
        std::transform(characters.begin(), characters.end(), characters.begin(),
                       [](char c) { return kInverted[static_cast<unsigned char>(c)]; });
    }
    ReserveText(sink);
    // Bottom-up, the rows are drawn from the end of the data backwards, each
    // read forward: the window then ends where the row drawn before starts.
    std::uint64_t laterStart = std::min(dataEnd, window.source.length);
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const RleRowStart& start = starts[StoredRow(picture, line)];
        if (!picture.topDown && start.present) {
            if (start.offset < window.start && !MoveWindowToEnd(window, laterStart, failure)) {
                return failure;
            }
            laterStart = start.offset;
        }
        if (exact) {
            ExactRleRow row{sink, characters, picture.invert ? kInverted[' '] : ' ', tables.levels, tables.pairs.get(), picture.invert};
            if (!DecodeRleRow(window, bitCount, picture.width, start, row, failure)) {
                return failure;
            }
            if (!row.ok) {
                return Result::kTextNotWritten;
            }
            AppendLineEnd(sink);
            continue;
        }
        ScaledRleRow row{lines.sums, palette, bgr.get()};
        if (!DecodeRleRow(window, bitCount, picture.width, start, row, failure)) {
            return failure;
        }
        if (!EndDisplayRow(lines, line, sink, picture.invert)) {
            return Result::kTextNotWritten;
        }
    }
    return Finish(sink);
}

}  // namespace holvane::rendering
