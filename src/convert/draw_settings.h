// What a caller asks of a drawing, and what the decoder found on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace holvane {

// The values of HOLVANE_FORMAT_* in holvane/draw.h.
enum class OutputFormat : std::uint32_t { kText = 0, kAnsi = 1, kHtml = 2 };

// No limit on the text's size.
inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// Zeroed, the text Bitmap2Txt writes (the line end is the sink's).
struct DrawSettings {
    bool invert = false;    // the ramp reversed, alpha over black
    bool allKinds = false;  // every kind of BMP, not only Bitmap2Txt's
    std::uint32_t width = 0;  // text size; 0 and 0: a character a pixel
    std::uint32_t height = 0;
    std::uint32_t maxWidth = 0;  // bounds; 0: none
    std::uint32_t maxHeight = 0;
    OutputFormat format = OutputFormat::kText;
    unsigned colorDepth = 24;  // ANSI's: 4, 8 or 24
    bool fill = false;    // colour formats: the background too
    bool blocks = false;  // colour formats: two dots a cell
    std::string_view ramp;  // checked UTF-8, 2 to 256 code points; empty: the default ramp
    std::uint64_t maxText = kNoLimit;   // characters
    std::uint64_t maxBytes = kNoLimit;  // bytes
};

// Filled as the decoder goes, for the caller's report.
struct DecodeFacts {
    std::array<std::uint8_t, 16> head{};  // the source's first bytes
    std::size_t headLength = 0;
    bool headRead = false;  // the first bytes were read (none: an empty file)
    bool headersRead = false;
    std::uint32_t headerSize = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    bool sizeChosen = false;
    std::uint32_t textWidth = 0;
    std::uint32_t textHeight = 0;  // lines
    std::uint64_t textCharacters = 0;
    std::uint64_t textBytes = 0;  // exact for plain text, else the most it can take
    // For a text too large: the limit it passed, in characters or bytes.
    std::uint64_t limit = 0;
    bool limitInBytes = false;
};

}  // namespace holvane
