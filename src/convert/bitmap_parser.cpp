#include "convert/bitmap_parser.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace holvane {
namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit dimensions

bool IsKnownInfoHeaderSize(std::uint32_t size) {
    // OS/2 core; OS/2 2.x at any length from 16 to 64 (which spans the Windows
    // 40-, 52- and 56-byte headers); Windows V4 and V5.
    return size == kCoreHeaderSize || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

BITMAPFILEHEADER ParseFileHeader(std::span<const std::uint8_t> head) {
    return {ReadU16(head, 0), ReadU32(head, 2), ReadU16(head, 6), ReadU16(head, 8),
            ReadU32(head, 10)};
}

BITMAPINFOHEADER ParseInfoHeader(std::span<const std::uint8_t> info, std::uint32_t size) {
    BITMAPINFOHEADER header{};
    header.biSize = size;
    if (size == kCoreHeaderSize) {
        header.biWidth = ReadU16(info, 4);
        header.biHeight = ReadU16(info, 6);
        header.biPlanes = ReadU16(info, 8);
        header.biBitCount = ReadU16(info, 10);
        return header;
    }
    // A short OS/2 2.x header stops after any field; the rest stay 0.
    auto field = [&](std::size_t at) { return at + 4 <= size ? ReadU32(info, at) : 0u; };
    header.biWidth = ReadI32(info, 4);
    header.biHeight = ReadI32(info, 8);
    header.biPlanes = ReadU16(info, 12);
    header.biBitCount = ReadU16(info, 14);
    header.biCompression = field(16);
    header.biSizeImage = field(20);
    header.biXPelsPerMeter = static_cast<std::int32_t>(field(24));
    header.biYPelsPerMeter = static_cast<std::int32_t>(field(28));
    header.biClrUsed = field(32);
    header.biClrImportant = field(36);
    return header;
}

std::int32_t RowStride(std::int32_t width, std::uint16_t bits) {
    if (width <= 0) {
        return 0;
    }
    std::int64_t rowBits = static_cast<std::int64_t>(width) * bits;
    return static_cast<std::int32_t>((rowBits + 31) / 32 * 4);
}

bool HasBitFields(const BITMAPINFOHEADER& info) {
    return info.biCompression == kCompressionBitFields || info.biCompression == kCompressionAlphaBitFields;
}

// Bytes of masks after a 40-byte header: three, or four with alpha.
std::size_t MasksAfterHeader(const BITMAPINFOHEADER& info) {
    if (info.biSize != 40 || !HasBitFields(info)) {
        return 0;
    }
    return info.biCompression == kCompressionAlphaBitFields ? 16 : 12;
}

// The masks of a Windows header of 52 bytes or more (V2 to V5), or from
// after a 40-byte one; OS/2 headers carry none.
std::array<std::uint32_t, 4> ReadMasks(std::span<const std::uint8_t> info, const BITMAPINFOHEADER& header) {
    std::array<std::uint32_t, 4> masks{};
    const std::uint32_t size = header.biSize;
    const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
    if (!windows || !HasBitFields(header)) {
        return masks;
    }
    const std::size_t available = size == 40 ? 40 + MasksAfterHeader(header) : size;
    for (std::size_t i = 0; i < masks.size() && 40 + 4 * i + 4 <= available; ++i) {
        masks[i] = ReadU32(info, 40 + 4 * i);
    }
    return masks;
}

// The colour table: its entries' size, how many the header asks for, and
// how many it takes up in the file (deeper pictures may carry one that
// nothing draws from, but which the rows still follow).
struct ColourTable {
    std::size_t entrySize = 4;
    std::size_t entries = 0;
    std::uint64_t storedEntries = 0;
};

ColourTable ColourTableOf(const BITMAPINFOHEADER& info) {
    ColourTable table;
    table.entrySize = info.biSize == kCoreHeaderSize ? 3 : 4;
    const std::uint32_t capacity = info.biBitCount >= 1 && info.biBitCount <= 8 ? 1u << info.biBitCount : 0;
    table.entries = info.biClrUsed >= 1 && info.biClrUsed <= capacity ? info.biClrUsed : capacity;
    table.storedEntries = capacity > 0 ? table.entries : info.biClrUsed;
    return table;
}

HeadLayout LayoutOf(const BITMAPINFOHEADER& info, bool allKinds) {
    const std::size_t maskBytes = allKinds ? MasksAfterHeader(info) : 0;
    const ColourTable table = ColourTableOf(info);
    HeadLayout layout;
    layout.tableStart = kFileHeaderSize + info.biSize + maskBytes;
    layout.rowsAfterTable = layout.tableStart + table.storedEntries * table.entrySize;
    return layout;
}

}  // namespace

bool IsKnownBitCount(std::uint32_t bits, bool allKinds) {
    switch (bits) {
        case 0: case 1: case 4: case 8: case 16: case 24: case 32:
            return true;
        case 2:  // Windows CE's
            return allKinds;
        default:
            return false;
    }
}

bool LayOutHead(std::span<const std::uint8_t> head, bool allKinds, HeadLayout& layout) {
    if (head.size() < kFileHeaderSize + 4 || ReadU16(head, 0) != kBmpSignature) {
        return false;
    }
    const std::uint32_t infoSize = ReadU32(head, kFileHeaderSize);
    if (!IsKnownInfoHeaderSize(infoSize) || head.size() < kFileHeaderSize + infoSize) {
        return false;
    }
    layout = LayoutOf(ParseInfoHeader(head.subspan(kFileHeaderSize), infoSize), allKinds);
    return true;
}

LoadStatus ParseBitmapHeaders(std::span<const std::uint8_t> head, std::uint64_t fileLength,
                              BitmapHeaders& headers, bool allKinds) {
    // An empty or one-byte file does not start with "BM" either.
    if (head.size() < 2 || ReadU16(head, 0) != kBmpSignature) {
        return Result::kNotBmp;
    }
    if (head.size() < kFileHeaderSize + 4) {
        return Result::kMalformed;
    }
    std::uint32_t infoSize = ReadU32(head, kFileHeaderSize);
    if (!IsKnownInfoHeaderSize(infoSize) || head.size() < kFileHeaderSize + infoSize) {
        return Result::kMalformed;
    }
    const BITMAPFILEHEADER file = ParseFileHeader(head);
    const BITMAPINFOHEADER info = ParseInfoHeader(head.subspan(kFileHeaderSize), infoSize);
    if (info.biWidth > kMaxDimension || std::abs(static_cast<std::int64_t>(info.biHeight)) > kMaxDimension) {
        return Result::kMalformed;
    }
    if (!IsKnownBitCount(info.biBitCount, allKinds)) {
        headers.infoHeader = info;  // so that the caller can say which bit count it was
        return Result::kUnsupportedBitCount;
    }
    const HeadLayout layout = LayoutOf(info, allKinds);
    if (head.size() < layout.tableStart) {
        return Result::kMalformed;
    }

    const auto tableStart = static_cast<std::size_t>(layout.tableStart);
    const ColourTable table = ColourTableOf(info);
    std::size_t entries = table.entries;
    std::uint64_t pixelRows = layout.rowsAfterTable;
    // Writers that leave bfOffBits 0 (or nonsense) get rows right after the table.
    if (file.bfOffBits >= tableStart && file.bfOffBits < fileLength) {
        pixelRows = file.bfOffBits;
        entries = std::min(entries, (file.bfOffBits - tableStart) / table.entrySize);
    }
    // Never more entries than the bytes at hand hold; the rest stay black.
    entries = std::min(entries, (head.size() - tableStart) / table.entrySize);

    headers.fileHeader = file;
    headers.infoHeader = info;
    headers.rowStride = RowStride(info.biWidth, info.biBitCount);
    headers.palette = LOGPALETTE{};
    headers.palette.palVersion = 0x300;
    headers.palette.palNumEntries = static_cast<std::uint16_t>(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* quad = head.data() + tableStart + i * table.entrySize;
        PALETTEENTRY& entry = headers.palette.palPalEntry[i];
        entry.peBlue = quad[0];
        entry.peGreen = quad[1];
        entry.peRed = quad[2];
        entry.peFlags = table.entrySize == 4 ? quad[3] : 0;
    }
    headers.pixelRows = pixelRows;
    headers.masks = allKinds ? ReadMasks(head.subspan(kFileHeaderSize), info) : std::array<std::uint32_t, 4>{};
    return Result::kLoaded;
}

}  // namespace holvane
