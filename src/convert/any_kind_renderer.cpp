/*
 * Draws a picture with uncompressed rows as text, one character a pixel when `exact`, otherwise by
 * summing pixels into scaled lines. Working memory is taken first, then the end of the rows is
 * checked, and only then is text reserved and written. Rows are read through the window in pieces:
 * some layouts go straight from stored bytes to characters, the rest pass through toBgr as palette
 * indexes or as blue, green and red. The converter's buffers hold one piece at a time, so each
 * piece is drawn or summed before the next is read.
 */
#include "convert/any_kind_renderer.h"

#include <algorithm>
#include <memory>

#include "convert/pixel_formats.h"
#include "platform/memory.h"

namespace holvane::rendering {
namespace {

// 16-bit pixels through a character for each value.
void DrawThroughTable(const char* characters, const std::uint8_t* pixels, std::size_t count, char* text) {
    for (std::size_t i = 0; i < count; ++i) {
        // The low byte comes first: bytes 0x34, 0x12 pick entry 0x1234, so `characters` needs all
        // 65536 entries.
        text[i] = characters[pixels[2 * i] | pixels[2 * i + 1] << 8];
    }
}

// Pixels of any uncompressed kind, put as palette indexes or as blue,
// green and red, for the one-character-a-pixel kernels or the sums.
struct RowConverter {
    PixelKind kind;
    unsigned bitCount;
    // Three bytes for each of 256 indexes, so that no 8-bit index reaches past the end.
    std::array<std::uint8_t, 768> palette;
    DirectFormat direct;
    std::unique_ptr<std::uint8_t[]> indexes;  // a piece's
    std::unique_ptr<std::uint8_t[]> bgr;      // a piece's
};

}  // namespace

Result RenderAnyUncompressed(ConversionState& state, const Picture& picture, const TextSize& size, bool exact,
                             TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    const BITMAPINFOHEADER& info = state.infoHeader;
    RowConverter converter{KindOf(info, true), info.biBitCount, PaletteBgr(state.palette), {}, nullptr, nullptr};
    const unsigned bits = converter.bitCount;
    // As many whole pixels as the window can hold at once: 16 bytes at 24 bits give 128 / 24 = 5
    // pixels. `bits` must not be 0 here.
    const std::size_t piecePixels = std::min(kGeneralPiecePixels, window.capacity * 8 / bits);
    IndexTables tables;
    PackedCharacters packed{};
    ScaledLines lines;
    // Memory first, then the rows: the order the results are checked in.
    if (converter.kind == PixelKind::kIndexed) {
        converter.indexes = platform::AllocateArray<std::uint8_t>(piecePixels);
        if (!converter.indexes) {
            return Result::kNoMemory;
        }
        // Narrower indexes are drawn byte by byte from `packed` in the row loop, so only 8-bit
        // ones need the index tables.
        if (exact && bits < 8) {
            FillPackedCharacters(CharactersForPalette(state.palette), bits, packed);
        } else if (exact && !OpenIndexTables(tables, state.palette)) {
            return Result::kNoMemory;
        }
    }
    // Has to come before the 16-bit characters below, which are made from the direct format's
    // table16.
    if (converter.kind == PixelKind::kDirect &&
        !MakeDirectFormat(state, picture.invert ? 0 : 255, converter.direct)) {
        return Result::kNoMemory;
    }
    // Exact 24-bit pixels go to the kernel from the window's own bytes and need no buffer.
    if (converter.kind != PixelKind::kBgr24 || !exact) {
        // Three bytes a pixel, or four for composited blue, green and red.
        converter.bgr = platform::AllocateArray<std::uint8_t>(4 * piecePixels);
        if (!converter.bgr) {
            return Result::kNoMemory;
        }
    }
    if (!exact && OpenScaledLines(lines, picture, size) != Result::kLoaded) {
        return Result::kNoMemory;
    }
    // Drawn one character a pixel without a step between: 16 bits through a
    // character for each value, 32 bits of blue, green and red bytes, and
    // 1, 2 and 4 bits through the characters of each byte.
    std::unique_ptr<char[]> characters16;
    const bool direct = converter.kind == PixelKind::kDirect;
    if (exact && direct && converter.direct.bytesPerPixel == 2) {
        characters16 = platform::AllocateArray<char>(65536);
        if (!characters16) {
            return Result::kNoMemory;
        }
        for (std::size_t value = 0; value < 65536; ++value) {
            // table16 holds three bytes a value, blue first: value 2 starts at byte 6, with its
            // red at byte 8.
            const std::uint8_t* bgr = converter.direct.table16.get() + 3 * value;
            characters16[value] = CharacterForColour(bgr[2], bgr[1], bgr[0]);
        }
    }
    // 16 bits in registers where the processor and the masks allow.
    [[maybe_unused]] Masked16 masked16;  // used only by the x86 kernels
    bool masked16Avx2 = false;
#if HOLVANE_HAVE_SSSE3_KERNEL
    // Tested from left to right, so the masks are tried only for exact 16-bit pictures without
    // alpha on a processor with AVX2. When any test fails, characters16 still draws the picture.
    masked16Avx2 = characters16 && !converter.direct.hasAlpha && ProcessorHasAvx2() &&
                   Masked16For({converter.direct.channels[2].mask, converter.direct.channels[1].mask,
                                converter.direct.channels[0].mask}, masked16);
#endif
    const bool bgrxBytes = exact && direct && converter.direct.byteChannels;
    const BgrxKernel bgrxKernel = ChooseBgrxKernel();
    const CompositeKernel composite = ChooseCompositeKernel();
    const auto stride = static_cast<std::uint64_t>(state.rowStride);
    // Counts the last row without its padding: two rows of 3 pixels at 24 bits, with a stride of
    // 12, need 12 + 9 = 21 bytes, not 24. There must be at least one row for the subtraction to
    // hold.
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + (std::uint64_t{picture.width} * bits + 7) / 8;
    if (const Result end = CheckRowsEnd(window, needed, state.pixelRows + picture.rows * stride); end != Result::kLoaded) {
        return end;
    }
    Result failure = Result::kMalformed;
    ReserveText(sink);
    const BgrKernel kernel = ChooseBgrKernel();
    // The piece's pixels as blue, green and red; indexes stay in `indexes`.
    auto toBgr = [&](const std::uint8_t* bytes, std::size_t count, const std::uint8_t*& indexes) -> const std::uint8_t* {
        switch (converter.kind) {
            case PixelKind::kIndexed:
                indexes = bytes;
                if (bits < 8) {
                    UnpackIndexes(bits, bytes, count, converter.indexes.get());
                    indexes = converter.indexes.get();
                }
                if (exact) {
                    // Null is no failure here: it tells the row loop to draw from `indexes`.
                    return nullptr;
                }
                // Index 5 copies palette bytes 15 to 17.
                for (std::size_t i = 0; i < count; ++i) {
                    std::copy_n(converter.palette.data() + 3 * indexes[i], 3, converter.bgr.get() + 3 * i);
                }
                return converter.bgr.get();
            case PixelKind::kDirect:
                UnpackDirect(converter.direct, bytes, count, converter.bgr.get());
                return converter.bgr.get();
            default:
                // Already blue, green and red, so the bytes are used where they lie in the window.
                return bytes;
        }
    };
    // Scaled 24-bit rows several at a time, while they are in one line
    // and in the window together (it is read as for exact text).
    const bool rowGroups = !exact && converter.kind == PixelKind::kBgr24 && piecePixels >= picture.width;
    std::array<const std::uint8_t*, kMostRowsAdded> group{};
    unsigned grouped = 0;
    // The group holds pointers into the window, not copies, so it must be added before the window
    // moves and before a line's sums are written out.
    auto addGroup = [&] {
        if (grouped > 0) {
            AddBgrRows(lines.sums, picture.width, group.data(), grouped);
            grouped = 0;
        }
    };
    for (std::size_t line = 0; line < picture.rows; ++line) {
        if (rowGroups) {
            const std::uint64_t offset = state.pixelRows + StoredRow(picture, line) * stride;
            const std::size_t rowBytes = 3 * picture.width;
            // True when the row is not wholly in the window. The first two tests keep the
            // subtractions from wrapping below zero. With a start of 1000, a size of 300 and rows
            // of 90 bytes, offsets 1000 to 1210 can stay.
            if (!(offset >= window.start && rowBytes <= window.size && offset - window.start <= window.size - rowBytes)) {
                addGroup();  // the window moves: its rows first
            }
            const std::uint8_t* bytes = WindowBytes(window, offset, rowBytes, failure);
            if (bytes == nullptr) {
                return failure;
            }
            group[grouped++] = bytes;
            if (grouped == group.size() || EndsALine(lines, line)) {
                addGroup();
            }
            if (!WriteEndedLines(lines, line, sink, picture.invert)) {
                return Result::kTextNotWritten;
            }
            continue;
        }
        const std::uint64_t rowStart = state.pixelRows + StoredRow(picture, line) * stride;
        for (std::size_t x = 0; x < picture.width; x += piecePixels) {
            const std::size_t count = std::min(piecePixels, picture.width - x);
            // A piece must begin on a whole byte, so x * bits has to divide by 8. At 4 bits, x =
            // 32 starts 16 bytes into the row, and a last piece of 5 pixels rounds up to 3 bytes.
            const std::uint8_t* bytes = WindowBytes(window, rowStart + std::uint64_t{x} * bits / 8, (count * bits + 7) / 8, failure);
            if (bytes == nullptr) {
                return failure;
            }
            char* text = nullptr;
            if (characters16 || bgrxBytes || (exact && converter.kind == PixelKind::kIndexed && bits < 8)) {
                text = TextSpace(sink, count);
                if (text == nullptr) {
                    return Result::kTextNotWritten;
                }
                // Pixels with alpha are first laid over the background in the converter's buffer,
                // four bytes each, so that the same kernel can draw them.
                if (bgrxBytes && converter.direct.hasAlpha) {
                    composite(bytes, count, converter.direct.background, converter.bgr.get());
                    bgrxKernel(converter.bgr.get(), count, text);
                } else if (bgrxBytes) {
                    bgrxKernel(bytes, count, text);
                } else if (!characters16) {
                    DrawPackedPixels(packed, bits, bytes, count, text);
                } else if (masked16Avx2) {
#if HOLVANE_HAVE_SSSE3_KERNEL
                    DrawMasked16Avx2(masked16, bytes, count, text);
#endif
                } else {
                    DrawThroughTable(characters16.get(), bytes, count, text);
                }
                if (picture.invert) {
                    InvertText(text, count);
                }
                continue;
            }
            const std::uint8_t* indexes = nullptr;
            const std::uint8_t* bgr = toBgr(bytes, count, indexes);
            // Scaled pieces write no text here; x tells the sums where in the row the piece
            // belongs.
            if (!exact) {
                AddBgr(lines.sums, x, count, bgr);
                continue;
            }
            text = TextSpace(sink, count);
            if (text == nullptr) {
                return Result::kTextNotWritten;
            }
            if (bgr == nullptr) {
                DrawIndexes(indexes, count, tables.levels, tables.pairs.get(), text);
            } else {
                kernel(bgr, count, text);
            }
            if (picture.invert) {
                InvertText(text, count);
            }
        }
        // Exact text ends a line after each picture row, while a scaled line may gather several
        // rows before it is written.
        if (exact) {
            AppendLineEnd(sink);
        } else if (!EndDisplayRow(lines, line, sink, picture.invert)) {
            return Result::kTextNotWritten;
        }
    }
    return Finish(sink);
}

}  // namespace holvane::rendering
