/*
 * Unpacks stored pixels into one index a byte, or into blue, green and red bytes. MakeDirectFormat
 * has to succeed before UnpackDirect runs: it settles the masks and whether there is alpha, and
 * for 16-bit pixels it works out all 65536 colours beforehand, so that unpacking is a lookup.
 * 32-bit pixels in the common byte order are copied or blended a word at a time, and those with
 * other masks go through ChannelValue one channel at a time.
 */
#include "convert/pixel_formats.h"

#include <bit>
#include <cstring>

#include "platform/memory.h"

namespace holvane {
namespace {

// A mask of 0x03E0 gives shift 5 and max 31. Zero is turned away first because countr_zero would
// return 32, and shifting a 32-bit value that far is undefined.
ChannelMask MaskOf(std::uint32_t mask) {
    if (mask == 0) {
        return {};
    }
    const auto shift = static_cast<unsigned>(std::countr_zero(mask));
    return {mask, shift, mask >> shift};
}

// (v * 510 + max) / (2 * max): the value scaled to 0-255, rounded to nearest.
std::uint8_t ChannelValue(const ChannelMask& channel, std::uint32_t pixel) {
    if (channel.max == 0) {
        return 0;
    }
    // With max 31, a value of 16 gives 8191 / 62 = 132. The sum is 64-bit because a wide mask's
    // value times 510 would overflow 32 bits.
    const std::uint64_t value = (pixel & channel.mask) >> channel.shift;
    return static_cast<std::uint8_t>((value * 510 + channel.max) / (2 * std::uint64_t{channel.max}));
}

// (c * a + B * (255 - a) + 127) / 255; the sum is below 65536, where
// (x + 1 + (x >> 8)) >> 8 is x / 255.
inline std::uint8_t Composite(std::uint32_t colour, std::uint32_t alpha, std::uint32_t background) {
    // The 127 rounds to nearest: colour 0 at alpha 128 over 255 gives x = 32512, and (32512 + 1 +
    // 127) >> 8 is 127.
    const std::uint32_t x = colour * alpha + background * (255 - alpha) + 127;
    return static_cast<std::uint8_t>((x + 1 + (x >> 8)) >> 8);
}

void PixelToBgr(const DirectFormat& format, std::uint32_t pixel, std::uint8_t* bgr) {
    const std::uint8_t red = ChannelValue(format.channels[0], pixel);
    const std::uint8_t green = ChannelValue(format.channels[1], pixel);
    const std::uint8_t blue = ChannelValue(format.channels[2], pixel);
    if (!format.hasAlpha) {
        bgr[0] = blue;
        bgr[1] = green;
        bgr[2] = red;
        return;
    }
    const std::uint8_t alpha = ChannelValue(format.channels[3], pixel);
    bgr[0] = Composite(blue, alpha, format.background);
    bgr[1] = Composite(green, alpha, format.background);
    bgr[2] = Composite(red, alpha, format.background);
}

// Each byte's pixels, leftmost first: 8 of 1 bit, or 4 of 2 bits.
template <unsigned kBits>
constexpr auto SpreadTable() {
    constexpr unsigned kPerByte = 8 / kBits;
    std::array<std::array<std::uint8_t, kPerByte>, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned i = 0; i < kPerByte; ++i) {
            // With 2 bits, byte 0xB4 is shifted by 6, 4, 2 and 0 and gives 2, 3, 1, 0.
            table[byte][i] = static_cast<std::uint8_t>(byte >> (8 - kBits * (i + 1)) & ((1u << kBits) - 1));
        }
    }
    return table;
}
constexpr auto kSpread1 = SpreadTable<1>();
constexpr auto kSpread2 = SpreadTable<2>();

template <unsigned kBits, class Table>
void Spread(const Table& table, const std::uint8_t* bytes, std::size_t count, std::uint8_t* indexes) {
    constexpr unsigned kPerByte = 8 / kBits;
    const std::size_t whole = count / kPerByte;
    for (std::size_t i = 0; i < whole; ++i) {
        std::memcpy(indexes + i * kPerByte, table[bytes[i]].data(), kPerByte);
    }
    // Ten 1-bit pixels take one whole byte and two entries of the next. With no remainder,
    // bytes[whole] lies past the pixels and must not be read.
    if (count % kPerByte != 0) {
        std::memcpy(indexes + whole * kPerByte, table[bytes[whole]].data(), count % kPerByte);
    }
}

}  // namespace

void UnpackIndexes(unsigned bitCount, const std::uint8_t* bytes, std::size_t count, std::uint8_t* indexes) {
    if (bitCount == 1) {
        Spread<1>(kSpread1, bytes, count, indexes);
    } else if (bitCount == 2) {
        Spread<2>(kSpread2, bytes, count, indexes);
    } else {
        // What is left is 4 bits. Testing x + 1 against count, not x against count - 1, keeps a
        // count of 0 from wrapping round.
        for (std::size_t x = 0; x + 1 < count; x += 2) {
            indexes[x] = static_cast<std::uint8_t>(bytes[x / 2] >> 4);
            indexes[x + 1] = static_cast<std::uint8_t>(bytes[x / 2] & 0x0F);
        }
        if (count % 2 == 1) {
            indexes[count - 1] = static_cast<std::uint8_t>(bytes[count / 2] >> 4);
        }
    }
}

bool MakeDirectFormat(const BitmapHeaders& headers, std::uint8_t background, DirectFormat& format) {
    const BITMAPINFOHEADER& info = headers.infoHeader;
    format.bytesPerPixel = info.biBitCount / 8u;
    format.background = background;
    std::array<std::uint32_t, 4> masks = headers.masks;
    // Uncompressed pixels take fixed masks whatever the headers' masks hold; the zero alpha mask
    // leaves the spare bits unused.
    if (info.biCompression == kCompressionNone) {
        masks = format.bytesPerPixel == 2 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                          : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    }
    for (std::size_t i = 0; i < masks.size(); ++i) {
        // Bits past the pixel's own are never set in it.
        format.channels[i] = MaskOf(format.bytesPerPixel == 2 ? masks[i] & 0xFFFF : masks[i]);
    }
    // Taken from the trimmed mask, so a 16-bit picture whose alpha mask lies wholly above bit 15
    // has no alpha.
    format.hasAlpha = format.channels[3].max != 0;
    // Only these masks match the byte order that the two fast paths of UnpackDirect read directly.
    format.byteChannels = format.bytesPerPixel == 4 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
                          (masks[3] == 0 || masks[3] == 0xFF000000u);
    if (format.bytesPerPixel == 2) {
        format.table16 = platform::AllocateArray<std::uint8_t>(3 * 65536);
        if (!format.table16) {
            return false;
        }
        // Each channel's values scaled once, then every pixel from them.
        std::array<std::unique_ptr<std::uint8_t[]>, 4> scaled;
        for (std::size_t i = 0; i < scaled.size(); ++i) {
            const ChannelMask& channel = format.channels[i];
            // The trimmed masks keep max at 65535 or less, so this stays small and the loop below
            // ends. A missing channel gets a single entry of 0.
            scaled[i] = platform::AllocateArray<std::uint8_t>(std::size_t{channel.max} + 1);
            if (!scaled[i]) {
                return false;
            }
            for (std::uint32_t value = 0; value <= channel.max; ++value) {
                scaled[i][value] = ChannelValue(channel, value << channel.shift);
            }
        }
        for (std::uint32_t pixel = 0; pixel < 65536; ++pixel) {
            auto value = [&](std::size_t i) {
                const ChannelMask& channel = format.channels[i];
                return scaled[i][(pixel & channel.mask) >> channel.shift];
            };
            std::uint8_t* bgr = format.table16.get() + 3 * pixel;
            bgr[0] = value(2);
            bgr[1] = value(1);
            bgr[2] = value(0);
            if (format.hasAlpha) {
                for (int k = 0; k < 3; ++k) {
                    bgr[k] = Composite(bgr[k], value(3), format.background);
                }
            }
        }
    }
    return true;
}

void UnpackDirect(const DirectFormat& format, const std::uint8_t* bytes, std::size_t count, std::uint8_t* bgr) {
    if (format.bytesPerPixel == 2) {
        for (std::size_t x = 0; x < count; ++x) {
            // Bytes 0x34 0x12 are pixel 0x1234, whose colour starts at 3 * 0x1234.
            const std::uint8_t* colour = format.table16.get() + 3 * (bytes[2 * x] | bytes[2 * x + 1] << 8);
            std::memcpy(bgr + 3 * x, colour, 3);
        }
        return;
    }
    // The first three bytes already are blue, green and red; the fourth is skipped.
    if (format.byteChannels && !format.hasAlpha) {
        for (std::size_t x = 0; x < count; ++x) {
            std::memcpy(bgr + 3 * x, bytes + 4 * x, 3);
        }
        return;
    }
    if (format.byteChannels) {
        // Composite's arithmetic on the three channels at once, one in each
        // 16-bit lane of a word: no lane's sum reaches 65536.
        constexpr std::uint64_t kLanes = 0x0000'0001'0001'0001;
        constexpr std::uint64_t kLowBytes = 0x0000'00FF'00FF'00FF;
        const std::uint64_t background = format.background;
        for (std::size_t x = 0; x < count; ++x) {
            const std::uint8_t* pixel = bytes + 4 * x;
            const std::uint64_t alpha = pixel[3];
            // Blue goes in bits 0 to 15, green in 16 to 31 and red in 32 to 47; alpha stays out.
            const std::uint64_t colours = pixel[0] | std::uint64_t{pixel[1]} << 16 | std::uint64_t{pixel[2]} << 32;
            const std::uint64_t sums = colours * alpha + (background * (255 - alpha) + 127) * kLanes;
            // Each lane reaches at most 65152 + 1 + 254 = 65407, so none carries into the next.
            // The masks drop the neighbouring lane's bits that the shifts bring in.
            const std::uint64_t quotients = (sums + kLanes + (sums >> 8 & kLowBytes)) >> 8 & kLowBytes;
            bgr[3 * x] = static_cast<std::uint8_t>(quotients);
            bgr[3 * x + 1] = static_cast<std::uint8_t>(quotients >> 16);
            bgr[3 * x + 2] = static_cast<std::uint8_t>(quotients >> 32);
        }
        return;
    }
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t* pixel = bytes + 4 * x;
        const std::uint32_t value = static_cast<std::uint32_t>(pixel[0]) | static_cast<std::uint32_t>(pixel[1]) << 8 |
                                    static_cast<std::uint32_t>(pixel[2]) << 16 | static_cast<std::uint32_t>(pixel[3]) << 24;
        PixelToBgr(format, value, bgr + 3 * x);
    }
}

// All 256 entries are converted, whatever palNumEntries says, so every index byte has a colour at
// three times its value.
std::array<std::uint8_t, 768> PaletteBgr(const LOGPALETTE& palette) {
    std::array<std::uint8_t, 768> bgr{};
    for (std::size_t i = 0; i < 256; ++i) {
        const PALETTEENTRY& entry = palette.palPalEntry[i];
        bgr[3 * i] = entry.peBlue;
        bgr[3 * i + 1] = entry.peGreen;
        bgr[3 * i + 2] = entry.peRed;
    }
    return bgr;
}

}  // namespace holvane
