#include "convert/scaled_rows.h"

#include <algorithm>
#include <limits>

#include "convert/character_ramp.h"
#include "platform/memory.h"

namespace holvane {
namespace {

bool CellsAreCharacters(const RowSums& row) { return row.textWidth <= row.pictureWidth; }

// The cell of column x, and where the next one starts.
std::uint64_t CellOf(const RowSums& row, std::uint64_t x) {
    return CellsAreCharacters(row) ? ((x + 1) * row.textWidth - 1) / row.pictureWidth : x;
}
std::uint64_t CellEnd(const RowSums& row, std::uint64_t cell) {
    return CellsAreCharacters(row) ? SpanStart(cell + 1, row.textWidth, row.pictureWidth) : cell + 1;
}

}  // namespace

bool OpenRowSums(RowSums& row, std::uint64_t pictureWidth, std::uint64_t textWidth) {
    row.pictureWidth = pictureWidth;
    row.textWidth = textWidth;
    row.cells = std::min(pictureWidth, textWidth);
    if (row.cells > std::numeric_limits<std::size_t>::max() / (3 * sizeof(std::uint64_t))) {
        return false;
    }
    row.sums = platform::AllocateArray<std::uint64_t>(static_cast<std::size_t>(3 * row.cells));
    ClearRowSums(row);
    return row.sums != nullptr;
}

void ClearRowSums(RowSums& row) {
    if (row.sums) {
        std::fill_n(row.sums.get(), 3 * row.cells, 0);
    }
    row.whiteRows = 0;
}

void AddBgr(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr) {
    const std::size_t end = x + count;
    while (x < end) {
        const std::uint64_t cell = CellOf(row, x);
        const auto cellEnd = static_cast<std::size_t>(std::min<std::uint64_t>(end, CellEnd(row, cell)));
        std::uint32_t blue = 0, green = 0, red = 0;  // a piece is at most 64 Ki pixels
        for (const std::uint8_t* pixel = bgr + 3 * (x - (end - count)); x < cellEnd; ++x, pixel += 3) {
            blue += pixel[0];
            green += pixel[1];
            red += pixel[2];
        }
        std::uint64_t* sums = row.sums.get() + 3 * cell;
        sums[0] += blue;
        sums[1] += green;
        sums[2] += red;
    }
}

void AddRun(RowSums& row, std::size_t x, std::size_t count, const std::uint8_t* bgr) {
    const std::size_t end = x + count;
    while (x < end) {
        const std::uint64_t cell = CellOf(row, x);
        const auto cellEnd = static_cast<std::size_t>(std::min<std::uint64_t>(end, CellEnd(row, cell)));
        std::uint64_t* sums = row.sums.get() + 3 * cell;
        for (int channel = 0; channel < 3; ++channel) {
            sums[channel] += std::uint64_t{bgr[channel]} * (cellEnd - x);
        }
        x = cellEnd;
    }
}

void DrawSums(const RowSums& row, std::uint64_t rows, std::size_t first, std::size_t count, char* text) {
    for (std::uint64_t x = first; x < first + count; ++x) {
        const std::uint64_t cell = CellsAreCharacters(row) ? x : SpanStart(x, row.textWidth, row.pictureWidth);
        const std::uint64_t columns = CellsAreCharacters(row) ? CellEnd(row, x) - SpanStart(x, row.textWidth, row.pictureWidth) : 1;
        const std::uint64_t pixels = columns * rows;
        const std::uint64_t* sums = row.sums.get() + 3 * cell;
        const std::uint64_t white = 255 * columns * row.whiteRows;
        text[x - first] = CharacterForColour(static_cast<std::uint8_t>((sums[2] + white) / pixels),
                                             static_cast<std::uint8_t>((sums[1] + white) / pixels),
                                             static_cast<std::uint8_t>((sums[0] + white) / pixels));
    }
}

}  // namespace holvane
