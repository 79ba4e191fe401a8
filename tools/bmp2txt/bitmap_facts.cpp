/*
 * Picks the bit count and compression out of a bitmap's first bytes, leaving the facts unknown
 * when the signature or length does not fit.
 */
#include "bitmap_facts.h"

namespace bmp2txt {
namespace {

std::uint32_t Little(std::span<const unsigned char> bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    // Goes from the last byte down, the most significant one: 18 00 gives 0x18, 24.
    for (std::size_t k = size; k-- > 0;) {
        value = value << 8 | bytes[offset + k];
    }
    return value;
}

}  // namespace

BitmapFacts ParseBitmapFacts(std::span<const unsigned char> start) {
    constexpr std::size_t kInfo = 14;  // the info header follows the 14-byte file header
    BitmapFacts facts;
    if (start.size() < kInfo + 4 || start[0] != 'B' || start[1] != 'M') {
        return facts;
    }
    facts.infoSize = Little(start, kInfo, 4);
    if (facts.infoSize == 12 && start.size() >= kInfo + 12) {  // OS/2 core: 16-bit sizes, no compression
        facts.known = true;
        facts.bitCount = static_cast<int>(Little(start, kInfo + 10, 2));
    } else if (facts.infoSize >= 16 && start.size() >= kInfo + 16) {
        facts.known = true;
        facts.bitCount = static_cast<int>(Little(start, kInfo + 14, 2));
        // Bytes 30 to 33 of the file; a header or buffer ending earlier counts as uncompressed.
        facts.compression = facts.infoSize >= 20 && start.size() >= kInfo + 20 ? Little(start, kInfo + 16, 4) : 0;
    }
    return facts;
}

}  // namespace bmp2txt
