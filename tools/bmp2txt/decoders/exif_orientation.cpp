/*
 * Walks the first directory of the TIFF block behind the Exif signature until it meets the
 * orientation tag. A check that fails on the way gives 1, so callers have no error to handle.
 * Offsets count from the TIFF header, not from the start of the data.
 */
#include "decoders/exif_orientation.h"

#include <cstring>

namespace bmp2txt::decoders {
namespace {

constexpr unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::size_t kEntrySize = 12;

// A TIFF block's numbers, in its own byte order; every read bounded.
struct Tiff {
    const unsigned char* data;
    std::size_t size;
    bool bigEndian;

    // Subtracting after the first test keeps a huge offset from wrapping the sum.
    bool Has(std::size_t offset, std::size_t length) const { return offset <= size && length <= size - offset; }
    // Checks nothing itself: the range must already be known to fit. Little-endian bytes are taken
    // last to first, so 12 01 gives 0x0112.
    std::uint32_t Number(std::size_t offset, std::size_t length) const {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < length; ++k) {
            const std::size_t at = bigEndian ? offset + k : offset + length - 1 - k;
            value = value << 8 | data[at];
        }
        return value;
    }
};

}  // namespace

int ExifOrientation(const unsigned char* data, std::size_t size) {
    // The 8 bytes are the TIFF header, which the reads up to the directory's offset rely on.
    if (size < sizeof kExif + 8 || std::memcmp(data, kExif, sizeof kExif) != 0) {
        return 1;
    }
    const Tiff tiff{data + sizeof kExif, size - sizeof kExif, data[sizeof kExif] == 'M'};
    const bool little = std::memcmp(tiff.data, "II*\0", 4) == 0;
    const bool big = std::memcmp(tiff.data, "MM\0*", 4) == 0;
    if (!little && !big) {
        return 1;
    }
    const std::size_t directory = tiff.Number(4, 4);
    if (!tiff.Has(directory, 2)) {
        return 1;
    }
    const std::size_t entries = tiff.Number(directory, 2);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t entry = directory + 2 + k * kEntrySize;
        if (!tiff.Has(entry, kEntrySize)) {
            return 1;
        }
        if (tiff.Number(entry, 2) == kOrientationTag) {
            const bool one = tiff.Number(entry + 2, 2) == kShort && tiff.Number(entry + 4, 4) == 1;
            // A short fills the first two bytes of the four-byte value field in either byte order;
            // reading all four would shift a big-endian value up by 16 bits.
            const std::uint32_t value = one ? tiff.Number(entry + 8, 2) : 0;
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

}  // namespace bmp2txt::decoders
