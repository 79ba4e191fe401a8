/*
 * Draws an uncompressed bitmap of any supported pixel kind as text, reading its rows in pieces
 * through a sliding window on the file. Each piece takes one of two paths: kernels turn it
 * straight into characters in the sink, or it becomes blue, green and red bytes that go on to the
 * emitter or to the sums of scaled cells. The converter, kernels, emitter and cells are opened
 * before a row is read, so lack of memory there is reported before text is begun. Pointers into
 * the window last just until it moves, which sets the order of the row loop.
 */
#include "convert/any_kind_renderer.h"

#include <algorithm>
#include <memory>

#include "convert/cells.h"
#include "convert/pixel_formats.h"
#include "platform/memory.h"

namespace holvane::rendering {
namespace {

// 16-bit pixels through a character for each value.
void DrawThroughTable(const char* characters, const std::uint8_t* pixels, std::size_t count, char* text) {
    // The low byte comes first, so bytes 34 12 (hex) make index 0x1234, or 4660. The table needs
    // all 65536 entries because the index is not checked.
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = characters[pixels[2 * i] | pixels[2 * i + 1] << 8];
    }
}

// Pixels of any uncompressed kind, put as palette indexes or as blue,
// green and red, for the one-character-a-pixel kernels, the cells or the
// emitter.
struct RowConverter {
    PixelKind kind;
    unsigned bitCount;
    // Room for 256 colours of three bytes: index 255 uses bytes 765 to 767, so no 8-bit index can
    // reach past the end.
    std::array<std::uint8_t, 768> palette;
    DirectFormat direct;
    std::unique_ptr<std::uint8_t[]> indexes;  // a piece's
    std::unique_ptr<std::uint8_t[]> bgr;      // a piece's
};

// The piece's pixels as blue, green and red; with `keepIndexes`, indexed
// pixels stay indexes (in `indexes`) and null is returned.
const std::uint8_t* ToBgr(RowConverter& converter, const std::uint8_t* bytes, std::size_t count, bool keepIndexes,
                          const std::uint8_t*& indexes) {
    switch (converter.kind) {
        case PixelKind::kIndexed:
            // Eight-bit indexes are used where they lie; smaller ones are first spread out to a
            // byte each in the converter's buffer, which the next piece overwrites.
            indexes = bytes;
            if (converter.bitCount < 8) {
                UnpackIndexes(converter.bitCount, bytes, count, converter.indexes.get());
                indexes = converter.indexes.get();
            }
            if (keepIndexes) {
                return nullptr;
            }
            for (std::size_t i = 0; i < count; ++i) {
                std::copy_n(converter.palette.data() + 3 * indexes[i], 3, converter.bgr.get() + 3 * i);
            }
            return converter.bgr.get();
        case PixelKind::kDirect:
            UnpackDirect(converter.direct, bytes, count, converter.bgr.get());
            return converter.bgr.get();
        default:
            // These pixels are already blue, green and red, so the caller gets its own pointer
            // back, and no buffer is needed.
            return bytes;
    }
}

// What the kernels need beyond the converter, for one character a pixel
// of the default ramp straight from the rows.
struct Kernels {
    IndexTables tables;
    PackedCharacters packed{};
    // Whether this is null also steers DrawPiece: it is filled for two-byte direct pixels and left
    // null for the rest.
    std::unique_ptr<char[]> characters16;  // 16 bits: a character for each value
    [[maybe_unused]] Masked16 masked16;    // used only by the x86 kernels
    // Stays false where the x86 kernels are not built; masked16 may be used just when this is
    // true.
    bool masked16Avx2 = false;
    bool bgrxBytes = false;
    BgrxKernel bgrx = nullptr;
    CompositeKernel composite = nullptr;
    BgrKernel bgr = nullptr;
};

// False when memory ran out.
bool OpenKernels(Kernels& kernels, const ConversionState& state, const RowConverter& converter) {
    const unsigned bits = converter.bitCount;
    if (converter.kind == PixelKind::kIndexed) {
        if (bits < 8) {
            FillPackedCharacters(CharactersForPalette(state.palette), bits, kernels.packed);
        } else if (!OpenIndexTables(kernels.tables, state.palette)) {
            return false;
        }
    }
    const bool direct = converter.kind == PixelKind::kDirect;
    if (direct && converter.direct.bytesPerPixel == 2) {
        kernels.characters16 = platform::AllocateArray<char>(65536);
        if (!kernels.characters16) {
            return false;
        }
        // Each value has three bytes in table16, blue first, so value 2 starts at byte 6; red, at
        // offset 2, is passed first.
        for (std::size_t value = 0; value < 65536; ++value) {
            const std::uint8_t* bgr = converter.direct.table16.get() + 3 * value;
            kernels.characters16[value] = CharacterForColour(bgr[2], bgr[1], bgr[0]);
        }
#if HOLVANE_HAVE_SSSE3_KERNEL
        // 16 bits in registers where the processor and the masks allow.
        kernels.masked16Avx2 = !converter.direct.hasAlpha && ProcessorHasAvx2() &&
                               Masked16For({converter.direct.channels[2].mask, converter.direct.channels[1].mask,
                                            converter.direct.channels[0].mask}, kernels.masked16);
#endif
    }
    kernels.bgrxBytes = direct && converter.direct.byteChannels;
    kernels.bgrx = ChooseBgrxKernel();
    kernels.composite = ChooseCompositeKernel();
    kernels.bgr = ChooseBgrKernel();
    return true;
}

// One piece of a row as characters, one a pixel.
void DrawPiece(Kernels& kernels, RowConverter& converter, const std::uint8_t* bytes, std::size_t count, char* text) {
    // Alpha has to be blended with the background before a character is chosen. The blended pixels
    // keep four bytes each, since the same bgrx kernel then reads them from the converter's
    // buffer.
    if (kernels.bgrxBytes && converter.direct.hasAlpha) {
        kernels.composite(bytes, count, converter.direct.background, converter.bgr.get());
        kernels.bgrx(converter.bgr.get(), count, text);
    } else if (kernels.bgrxBytes) {
        kernels.bgrx(bytes, count, text);
    } else if (kernels.characters16) {
#if HOLVANE_HAVE_SSSE3_KERNEL
        if (kernels.masked16Avx2) {
            DrawMasked16Avx2(kernels.masked16, bytes, count, text);
            return;
        }
#endif
        DrawThroughTable(kernels.characters16.get(), bytes, count, text);
    } else if (converter.kind == PixelKind::kIndexed && converter.bitCount < 8) {
        DrawPackedPixels(kernels.packed, converter.bitCount, bytes, count, text);
    } else {
        // Left here are 8-bit indexes, 24-bit pixels and direct pixels whose channels are not
        // whole bytes. Asking to keep indexes makes a null answer mean "indexed", which goes
        // through the index tables and skips the palette copy.
        const std::uint8_t* indexes = nullptr;
        const std::uint8_t* bgr = ToBgr(converter, bytes, count, true, indexes);
        if (bgr == nullptr) {
            DrawIndexes(indexes, count, kernels.tables.levels, kernels.tables.pairs.get(), text);
        } else {
            kernels.bgr(bgr, count, text);
        }
    }
}

}  // namespace

// Needs the headers, palette and row stride already in the state, at least one row and a bit count
// above zero: rows - 1 would wrap, and the piece size is divided by the bit count.
Result RenderAnyUncompressed(ConversionState& state, const Picture& picture, const TextSize& size, bool exact,
                             const DrawSettings& settings, TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    const BITMAPINFOHEADER& info = state.infoHeader;
    RowConverter converter{KindOf(info, true), info.biBitCount, PaletteBgr(state.palette), {}, nullptr, nullptr};
    const unsigned bits = converter.bitCount;
    // A piece must fit in the window: 65536 bytes at 24 bits hold 21845 pixels. Pieces before a
    // row's last must also end on a whole byte, so at 1 bit a pixel this has to be a multiple of
    // 8.
    const std::size_t piecePixels = std::min(kGeneralPiecePixels, window.capacity * 8 / bits);
    const bool kernelsDraw = DrawnByKernels(settings, exact);
    Kernels kernels;
    Emitter emitter;
    ScaledCells cells;
    // Memory first, then the rows: the order the results are checked in.
    if (converter.kind == PixelKind::kIndexed) {
        converter.indexes = platform::AllocateArray<std::uint8_t>(piecePixels);
        if (!converter.indexes) {
            return Result::kNoMemory;
        }
    }
    if (converter.kind == PixelKind::kDirect && !MakeDirectFormat(state, picture.background, converter.direct)) {
        return Result::kNoMemory;
    }
    if (converter.kind != PixelKind::kBgr24 || !exact) {
        // Three bytes a pixel, or four for composited blue, green and red.
        converter.bgr = platform::AllocateArray<std::uint8_t>(4 * piecePixels);
        if (!converter.bgr) {
            return Result::kNoMemory;
        }
    }
    // Just one of the two is opened, so later steps must test kernelsDraw before they touch the
    // emitter or the kernels.
    if (kernelsDraw ? !OpenKernels(kernels, state, converter) : !OpenEmitter(emitter, settings, sink, size.width)) {
        return Result::kNoMemory;
    }
    if (!exact && OpenScaledCells(cells, picture.width, picture.rows, size.width, size.cellRows, picture.background) !=
                      Result::kLoaded) {
        return Result::kNoMemory;
    }
    const auto stride = static_cast<std::uint64_t>(state.rowStride);
    // The last row counts without its padding. Two rows of five 4-bit pixels with a stride of 4
    // need 4 + 3 = 7 bytes, not 8; the padded end is handed over separately.
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + (std::uint64_t{picture.width} * bits + 7) / 8;
    if (const Result end = CheckRowsEnd(window, needed, state.pixelRows + picture.rows * stride, picture.topDown); end != Result::kLoaded) {
        return end;
    }
    // Returned when WindowBytes answers null, so a row that cannot be had counts as malformed
    // unless that call sets another result.
    Result failure = Result::kMalformed;
    ReserveText(sink);
    if (!kernelsDraw && !BeginText(emitter)) {
        return Result::kTextNotWritten;
    }
    // Scaled 24-bit rows several at a time, while they are in one cell row
    // and in the window together (it is read as for exact text).
    const bool rowGroups = !exact && converter.kind == PixelKind::kBgr24 && piecePixels >= picture.width;
    // These point into the window, not at copies, so the rows must be added before it moves.
    std::array<const std::uint8_t*, kMostRowsAdded> group{};
    unsigned grouped = 0;
    auto addGroup = [&] {
        if (grouped > 0) {
            AddBgrRows(cells.sums, picture.width, group.data(), grouped);
            grouped = 0;
        }
    };
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const std::uint64_t rowStart = state.pixelRows + StoredRow(picture, line) * stride;
        if (rowGroups) {
            const std::size_t rowBytes = 3 * picture.width;
            // The size is compared first so that the subtraction cannot wrap. With a window of
            // 4096 bytes starting at 1000, a row of 300 bytes fits if it starts from 1000 to 4796.
            if (!(rowStart >= window.start && rowBytes <= window.size && rowStart - window.start <= window.size - rowBytes)) {
                addGroup();  // the window moves: its rows first
            }
            const std::uint8_t* bytes = WindowBytes(window, rowStart, rowBytes, failure);
            if (bytes == nullptr) {
                return failure;
            }
            group[grouped++] = bytes;
            // The sums must be complete before the cell row is emitted below. Nothing is added
            // after the loop, so the picture's last line has to end a cell row.
            if (grouped == group.size() || EndsACellRow(cells, line)) {
                addGroup();
            }
            if (!EmitEndedCellRows(cells, line, emitter)) {
                return Result::kTextNotWritten;
            }
            continue;
        }
        for (std::size_t x = 0; x < picture.width; x += piecePixels) {
            const std::size_t count = std::min(piecePixels, picture.width - x);
            // Offset and length are in bytes, the length rounded up: at 4 bits, x = 1000 and a
            // count of 5 give offset 500 and 3 bytes.
            const std::uint8_t* bytes = WindowBytes(window, rowStart + std::uint64_t{x} * bits / 8, (count * bits + 7) / 8, failure);
            if (bytes == nullptr) {
                return failure;
            }
            if (kernelsDraw) {
                char* text = TextSpace(sink, count);
                if (text == nullptr) {
                    return Result::kTextNotWritten;
                }
                DrawPiece(kernels, converter, bytes, count, text);
                // The kernels draw with the default ramp alone, so inversion is done afterwards on
                // the characters, in place.
                if (picture.invert) {
                    InvertText(text, count);
                }
                continue;
            }
            const std::uint8_t* indexes = nullptr;
            // Indexes are not kept here, so indexed pixels come back as palette colours and the
            // result is not null.
            const std::uint8_t* bgr = ToBgr(converter, bytes, count, false, indexes);
            if (!TakeBgrPiece(cells, emitter, exact, x, count, bgr)) {
                return Result::kTextNotWritten;
            }
        }
        if (!EndPixelRow(cells, emitter, sink, kernelsDraw, exact, line)) {
            return Result::kTextNotWritten;
        }
    }
    if (!kernelsDraw && !EndText(emitter)) {
        return Result::kTextNotWritten;
    }
    return Finish(sink);
}

}  // namespace holvane::rendering
