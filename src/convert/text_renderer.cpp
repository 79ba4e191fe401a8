#include "convert/text_renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "convert/character_ramp.h"
#include "convert/pixel_formats.h"
#include "convert/rle_decoder.h"
#include "convert/row_kernels.h"
#include "convert/scaled_rows.h"
#include "platform/memory.h"

namespace holvane {
namespace {

// Pixels drawn per call of a kernel; a long row goes in several pieces.
constexpr std::size_t kSpanPixels = 64 * 1024;
// The same where each piece is first put in another form.
constexpr std::size_t kGeneralPiecePixels = 16 * 1024;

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
constexpr std::array<char, 256> kInverted = InvertedCharacters();

// The stored row that is drawn as line `line`, counting from the top.
std::size_t StoredRow(const Picture& picture, std::size_t line) {
    return picture.topDown ? line : picture.rows - 1 - line;
}

Result Finish(TextSink& sink) {
    return FlushTextSink(sink) ? Result::kTextWritten : Result::kTextNotWritten;
}

// Writes every line, `piecePixels` pixels at most at a time:
// `drawPiece(row, x, count, text)` draws `count` pixels of stored row `row`
// from column x, or answers false with `failure` set.
template <class DrawPiece>
Result DrawRows(const Picture& picture, std::size_t piecePixels, TextSink& sink, Result& failure, DrawPiece drawPiece) {
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const std::size_t row = StoredRow(picture, line);
        for (std::size_t x = 0; x < picture.width; x += piecePixels) {
            const std::size_t count = std::min(piecePixels, picture.width - x);
            char* text = TextSpace(sink, count);
            if (text == nullptr) {
                return Result::kTextNotWritten;
            }
            if (!drawPiece(row, x, count, text)) {
                return failure;
            }
            if (picture.invert) {
                std::transform(text, text + count, text, [](char c) { return kInverted[static_cast<unsigned char>(c)]; });
            }
        }
        AppendLineEnd(sink);
    }
    return Finish(sink);
}

// The 8-bit kernel: AVX2 looks the characters up in registers; otherwise
// two pixels a lookup in 128 KiB of pairs, built once for the picture.
bool UsesPairTable() {
#if HOLVANE_HAVE_SSSE3_KERNEL
    return !ProcessorHasAvx2();
#else
    return true;
#endif
}

void DrawIndexes(const std::uint8_t* indexes, std::size_t count, [[maybe_unused]] const IndexLevels& levels,
                 const IndexPairCharacters* pairs, char* text) {
#if HOLVANE_HAVE_SSSE3_KERNEL
    if (pairs == nullptr) {
        DrawIndexedPixelsAvx2(indexes, count, levels, text);
        return;
    }
#endif
    DrawIndexedPixels(indexes, count, *pairs, text);
}

Result RenderUncompressed(ConversionState& state, const Picture& picture, TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    const std::size_t bytesPerPixel = state.infoHeader.biBitCount / 8u;
    // Each 8-bit kernel's table, built only for the kernel that draws.
    // Memory first, then the rows: the order the results are checked in.
    IndexLevels levels{};
    std::unique_ptr<IndexPairCharacters[]> pairs;
    if (bytesPerPixel == 1 && UsesPairTable()) {
        pairs = platform::AllocateArray<IndexPairCharacters>(1);
        if (!pairs) {
            return Result::kNoMemory;
        }
        FillPairCharacters(CharactersForPalette(state.palette), pairs[0]);
    } else if (bytesPerPixel == 1) {
        levels = LevelsForPalette(state.palette);
    }
    const auto stride = static_cast<std::uint64_t>(state.rowStride);
    // The last row needs no padding. Checked before any text is written: a
    // stream is read that far to know.
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + picture.width * bytesPerPixel;
    if (needed > window.source.length) {
        return Result::kMalformed;
    }
    Result failure = Result::kMalformed;
    if (window.source.length == kUnknownLength) {
        // A stream ends, for us, where the rows do.
        window.source.length = needed;
        if (WindowBytes(window, needed - 1, 1, failure) == nullptr) {
            return failure;
        }
    }
    ReserveText(sink);
    const std::size_t piecePixels = std::min(kSpanPixels, window.capacity / bytesPerPixel);
    auto pixels = [&](std::size_t row, std::size_t x, std::size_t count) {
        return WindowBytes(window, state.pixelRows + row * stride + x * bytesPerPixel, count * bytesPerPixel, failure);
    };
    if (bytesPerPixel == 3) {
        const BgrKernel kernel = ChooseBgrKernel();
        return DrawRows(picture, piecePixels, sink, failure, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
            const std::uint8_t* bgr = pixels(row, x, count);
            if (bgr != nullptr) {
                kernel(bgr, count, text);
            }
            return bgr != nullptr;
        });
    }
    return DrawRows(picture, piecePixels, sink, failure, [&](std::size_t row, std::size_t x, std::size_t count, char* text) {
        const std::uint8_t* indexes = pixels(row, x, count);
        if (indexes != nullptr) {
            DrawIndexes(indexes, count, levels, pairs.get(), text);
        }
        return indexes != nullptr;
    });
}

// 16-bit pixels through a character for each value.
void DrawThroughTable(const char* characters, const std::uint8_t* pixels, std::size_t count, char* text) {
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = characters[pixels[2 * i] | pixels[2 * i + 1] << 8];
    }
}

// What a picture's pixels are, for drawing them.
enum class PixelKind { kNotDrawn, kIndexed, kBgr24, kDirect, kRle };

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
    if ((bits == 16 || bits == 32) && (compression == kCompressionNone || bitFields)) {
        return PixelKind::kDirect;
    }
    return PixelKind::kNotDrawn;
}

// `count` characters handed to `put(text, n)` a piece at a time, with the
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
            std::transform(text, text + piece, text, [](char c) { return kInverted[static_cast<unsigned char>(c)]; });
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
bool EndsALine(const ScaledLines& lines, std::uint64_t row) {
    return lines.next < lines.textHeight && SpanEnd(lines.next, lines.textHeight, lines.pictureHeight) - 1 == row;
}

// Every line whose rows end with display row `row`, once it is summed.
bool WriteEndedLines(ScaledLines& lines, std::uint64_t row, TextSink& sink, bool invert) {
    if (EndsALine(lines, row)) {
        FlushRowSums(lines.sums);
    }
    bool wrote = false;
    while (lines.next < lines.textHeight && SpanEnd(lines.next, lines.textHeight, lines.pictureHeight) - 1 == row) {
        const std::uint64_t rows = SpanEnd(lines.next, lines.textHeight, lines.pictureHeight) -
                                   SpanStart(lines.next, lines.textHeight, lines.pictureHeight);
        if (!WriteCharacters(sink, static_cast<std::size_t>(lines.sums.textWidth), invert,
                             [&](char* text, std::size_t x, std::size_t count) { DrawSums(lines.sums, rows, x, count, text); })) {
            return false;
        }
        AppendLineEnd(sink);
        ++lines.next;
        wrote = true;
    }
    if (wrote) {
        ClearRowSums(lines.sums);
    }
    return true;
}

// After display row `row` is summed, and counted: the lines it ends.
bool EndDisplayRow(ScaledLines& lines, std::uint64_t row, TextSink& sink, bool invert) {
    EndSummedRow(lines.sums);
    return WriteEndedLines(lines, row, sink, invert);
}

Result OpenScaledLines(ScaledLines& lines, const Picture& picture, const TextSize& size) {
    lines.textHeight = size.height;
    lines.pictureHeight = picture.rows;
    return OpenRowSums(lines.sums, picture.width, size.width) ? Result::kLoaded : Result::kNoMemory;
}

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
    IndexLevels levels{};
    std::unique_ptr<IndexPairCharacters[]> pairs;
    if (exact && UsesPairTable()) {
        pairs = platform::AllocateArray<IndexPairCharacters>(1);
        if (!pairs) {
            return Result::kNoMemory;
        }
        FillPairCharacters(CharactersForPalette(state.palette), pairs[0]);
    } else if (exact) {
        levels = LevelsForPalette(state.palette);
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
        // The data's end is found only by reading it: never much past it.
        window.readAhead = 4096;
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
    std::uint64_t laterStart = window.source.length == kUnknownLength ? dataEnd : std::min(dataEnd, window.source.length);
    for (std::size_t line = 0; line < picture.rows; ++line) {
        const RleRowStart& start = starts[StoredRow(picture, line)];
        if (!picture.topDown && start.present) {
            if (start.offset < window.start && !MoveWindowToEnd(window, laterStart, failure)) {
                return failure;
            }
            laterStart = start.offset;
        }
        if (exact) {
            ExactRleRow row{sink, characters, picture.invert ? kInverted[' '] : ' ', levels, pairs.get(), picture.invert};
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

// Pixels of any uncompressed kind, put as palette indexes or as blue,
// green and red, for the one-character-a-pixel kernels or the sums.
struct RowConverter {
    PixelKind kind;
    unsigned bitCount;
    std::array<std::uint8_t, 768> palette;
    DirectFormat direct;
    std::unique_ptr<std::uint8_t[]> indexes;  // a piece's
    std::unique_ptr<std::uint8_t[]> bgr;      // a piece's
};

// The general path: every uncompressed kind, exact or scaled.
Result RenderAnyUncompressed(ConversionState& state, const Picture& picture, const TextSize& size, bool exact,
                             TextSink& sink) {
    PixelWindow& window = state.pixelBuffer;
    const BITMAPINFOHEADER& info = state.infoHeader;
    RowConverter converter{KindOf(info, true), info.biBitCount, PaletteBgr(state.palette), {}, nullptr, nullptr};
    const unsigned bits = converter.bitCount;
    const std::size_t piecePixels = std::min(kGeneralPiecePixels, window.capacity * 8 / bits);
    IndexLevels levels{};
    std::unique_ptr<IndexPairCharacters[]> pairs;
    PackedCharacters packed{};
    ScaledLines lines;
    // Memory first, then the rows: the order the results are checked in.
    if (converter.kind == PixelKind::kIndexed) {
        converter.indexes = platform::AllocateArray<std::uint8_t>(piecePixels);
        if (!converter.indexes) {
            return Result::kNoMemory;
        }
        if (exact && bits < 8) {
            FillPackedCharacters(CharactersForPalette(state.palette), bits, packed);
        } else if (exact && UsesPairTable()) {
            pairs = platform::AllocateArray<IndexPairCharacters>(1);
            if (!pairs) {
                return Result::kNoMemory;
            }
            FillPairCharacters(CharactersForPalette(state.palette), pairs[0]);
        } else if (exact) {
            levels = LevelsForPalette(state.palette);
        }
    }
    if (converter.kind == PixelKind::kDirect &&
        !MakeDirectFormat(state, picture.invert ? 0 : 255, converter.direct)) {
        return Result::kNoMemory;
    }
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
            const std::uint8_t* bgr = converter.direct.table16.get() + 3 * value;
            characters16[value] = CharacterForColour(bgr[2], bgr[1], bgr[0]);
        }
    }
    // 16 bits in registers where the processor and the masks allow.
    Masked16 masked16;
    bool masked16Avx2 = false;
#if HOLVANE_HAVE_SSSE3_KERNEL
    masked16Avx2 = characters16 && !converter.direct.hasAlpha && ProcessorHasAvx2() &&
                   Masked16For({converter.direct.channels[2].mask, converter.direct.channels[1].mask,
                                converter.direct.channels[0].mask}, masked16);
#endif
    const bool bgrxBytes = exact && direct && converter.direct.byteChannels;
    const BgrxKernel bgrxKernel = ChooseBgrxKernel();
    const CompositeKernel composite = ChooseCompositeKernel();
    const auto stride = static_cast<std::uint64_t>(state.rowStride);
    const std::uint64_t needed = state.pixelRows + (picture.rows - 1) * stride + (std::uint64_t{picture.width} * bits + 7) / 8;
    if (needed > window.source.length) {
        return Result::kMalformed;
    }
    Result failure = Result::kMalformed;
    if (window.source.length == kUnknownLength) {
        window.source.length = needed;
        if (WindowBytes(window, needed - 1, 1, failure) == nullptr) {
            return failure;
        }
    }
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
                return bytes;
        }
    };
    // Scaled 24-bit rows several at a time, while they are in one line
    // and in the window together (it is read as for exact text).
    const bool rowGroups = !exact && converter.kind == PixelKind::kBgr24 && piecePixels >= picture.width;
    std::array<const std::uint8_t*, kMostRowsAdded> group{};
    unsigned grouped = 0;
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
                    std::transform(text, text + count, text, [](char c) { return kInverted[static_cast<unsigned char>(c)]; });
                }
                continue;
            }
            const std::uint8_t* indexes = nullptr;
            const std::uint8_t* bgr = toBgr(bytes, count, indexes);
            if (!exact) {
                AddBgr(lines.sums, x, count, bgr);
                continue;
            }
            text = TextSpace(sink, count);
            if (text == nullptr) {
                return Result::kTextNotWritten;
            }
            if (bgr == nullptr) {
                DrawIndexes(indexes, count, levels, pairs.get(), text);
            } else {
                kernel(bgr, count, text);
            }
            if (picture.invert) {
                std::transform(text, text + count, text, [](char c) { return kInverted[static_cast<unsigned char>(c)]; });
            }
        }
        if (exact) {
            AppendLineEnd(sink);
        } else if (!EndDisplayRow(lines, line, sink, picture.invert)) {
            return Result::kTextNotWritten;
        }
    }
    return Finish(sink);
}

}  // namespace

Result RenderText(ConversionState& state, TextSink& sink, const DrawSettings& settings, const TextSize& size,
                  DecodeFacts& facts) {
    const BITMAPINFOHEADER& info = state.infoHeader;
    const std::size_t rows = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    facts.sizeChosen = true;
    facts.textWidth = size.width;
    facts.textHeight = size.height;
    if (info.biWidth <= 0 || rows == 0) {
        // No pixels: empty lines whatever the depth.
        ReserveText(sink);
        AppendLineEnds(sink, size.height);
        return Finish(sink);
    }
    const PixelKind kind = KindOf(info, settings.allKinds);
    if (kind == PixelKind::kNotDrawn) {
        return Result::kNotDrawn;
    }
    const Picture picture{static_cast<std::size_t>(info.biWidth), rows, info.biHeight < 0, settings.invert};
    const bool exact = size.width == picture.width && size.height == picture.rows;
    if (kind == PixelKind::kRle) {
        return RenderRle(state, picture, size, exact, sink);
    }
    if (exact && (kind == PixelKind::kBgr24 || (kind == PixelKind::kIndexed && info.biBitCount == 8))) {
        return RenderUncompressed(state, picture, sink);
    }
    return RenderAnyUncompressed(state, picture, size, exact, sink);
}

}  // namespace holvane
