#include "convert/pixel_formats.h"

#include <bit>
#include <cstring>

#include "platform/memory.h"

namespace holvane {
namespace {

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
    const std::uint64_t value = (pixel & channel.mask) >> channel.shift;
    return static_cast<std::uint8_t>((value * 510 + channel.max) / (2 * std::uint64_t{channel.max}));
}

// (c * a + B * (255 - a) + 127) / 255; the sum is below 65536, where
// (x + 1 + (x >> 8)) >> 8 is x / 255.
inline std::uint8_t Composite(std::uint32_t colour, std::uint32_t alpha, std::uint32_t background) {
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

}  // namespace

void UnpackIndexes(unsigned bitCount, const std::uint8_t* bytes, std::size_t count, std::uint8_t* indexes) {
    const unsigned perByte = 8 / bitCount;
    const unsigned valueMask = (1u << bitCount) - 1;
    std::size_t x = 0;
    for (; x + perByte <= count; x += perByte) {
        const unsigned byte = bytes[x / perByte];
        for (unsigned i = 0; i < perByte; ++i) {
            indexes[x + i] = static_cast<std::uint8_t>(byte >> (8 - bitCount * (i + 1)) & valueMask);
        }
    }
    for (unsigned i = 0; x < count; ++x, ++i) {
        indexes[x] = static_cast<std::uint8_t>(bytes[x / perByte] >> (8 - bitCount * (i + 1)) & valueMask);
    }
}

bool MakeDirectFormat(const BitmapHeaders& headers, std::uint8_t background, DirectFormat& format) {
    const BITMAPINFOHEADER& info = headers.infoHeader;
    format.bytesPerPixel = info.biBitCount / 8u;
    format.background = background;
    std::array<std::uint32_t, 4> masks = headers.masks;
    if (info.biCompression == kCompressionNone) {
        masks = format.bytesPerPixel == 2 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                          : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    }
    for (std::size_t i = 0; i < masks.size(); ++i) {
        // Bits past the pixel's own are never set in it.
        format.channels[i] = MaskOf(format.bytesPerPixel == 2 ? masks[i] & 0xFFFF : masks[i]);
    }
    format.hasAlpha = format.channels[3].max != 0;
    format.byteChannels = format.bytesPerPixel == 4 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
                          (masks[3] == 0 || masks[3] == 0xFF000000u);
    if (format.bytesPerPixel == 2) {
        format.table16 = platform::AllocateArray<std::uint8_t>(3 * 65536);
        if (!format.table16) {
            return false;
        }
        for (std::uint32_t pixel = 0; pixel < 65536; ++pixel) {
            PixelToBgr(format, pixel, format.table16.get() + 3 * pixel);
        }
    }
    return true;
}

void UnpackDirect(const DirectFormat& format, const std::uint8_t* bytes, std::size_t count, std::uint8_t* bgr) {
    if (format.bytesPerPixel == 2) {
        for (std::size_t x = 0; x < count; ++x) {
            const std::uint8_t* colour = format.table16.get() + 3 * (bytes[2 * x] | bytes[2 * x + 1] << 8);
            std::memcpy(bgr + 3 * x, colour, 3);
        }
        return;
    }
    if (format.byteChannels && !format.hasAlpha) {
        for (std::size_t x = 0; x < count; ++x) {
            std::memcpy(bgr + 3 * x, bytes + 4 * x, 3);
        }
        return;
    }
    if (format.byteChannels) {
        const std::uint32_t background = format.background;
        for (std::size_t x = 0; x < count; ++x) {
            const std::uint8_t* pixel = bytes + 4 * x;
            const std::uint32_t alpha = pixel[3];
            bgr[3 * x] = Composite(pixel[0], alpha, background);
            bgr[3 * x + 1] = Composite(pixel[1], alpha, background);
            bgr[3 * x + 2] = Composite(pixel[2], alpha, background);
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
