// What a caller asks of a drawing, and what the decoder found on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace holvane {

// Zeroed, the text Bitmap2Txt writes (the line end is the sink's).
struct DrawSettings {
    bool invert = false;    // the ramp reversed
    bool allKinds = false;  // every kind of BMP, not only Bitmap2Txt's
    std::uint32_t width = 0;  // text size; 0 and 0: a character a pixel
    std::uint32_t height = 0;
    std::uint32_t maxWidth = 0;  // bounds; 0: none
    std::uint32_t maxHeight = 0;
};

// Filled as the decoder goes, for the caller's report.
struct DecodeFacts {
    std::array<std::uint8_t, 16> head{};  // the source's first bytes
    std::size_t headLength = 0;
    bool headersRead = false;
    std::uint32_t headerSize = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    bool sizeChosen = false;
    std::uint32_t textWidth = 0;
    std::uint32_t textHeight = 0;
};

}  // namespace holvane
