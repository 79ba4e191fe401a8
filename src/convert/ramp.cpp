/*
 * Builds the table that gives each of the 256 brightness values its character, by splitting the
 * ramp into code points and spreading them evenly over the range.
 */
#include "convert/ramp.h"

#include <algorithm>
#include <vector>

#include "convert/character_ramp.h"
#include "holvane/utf8.h"

namespace holvane {

RampTable MakeRampTable(std::string_view ramp, bool invert) {
    // Each code point's bytes, in order.
    std::array<std::string_view, 256> points;
    std::size_t count = 0;
    if (ramp.empty()) {
        for (std::size_t i = 0; i < 16; ++i) {
            points[count++] = std::string_view(CharacterRamp + i, 1);
        }
    }
    for (std::size_t at = 0; at < ramp.size() && count < points.size();) {
        const std::string_view rest = ramp.substr(at);
        std::uint32_t code = 0;
        // At least one byte is taken, so the loop moves on even if the decoder returns 0.
        const std::size_t length = std::max<std::size_t>(holvane_utf8_decode(rest.data(), rest.size(), &code), 1);
        points[count++] = ramp.substr(at, length);
        at += length;
    }
    RampTable table;
    for (std::uint32_t y = 0; y < 256; ++y) {
        // With 16 characters, brightness 100 gives 1600 / 256 = 6, or 15 - 6 = 9 inverted, and 255
        // gives 15, so the index stays below `count`.
        const std::size_t index = y * count / 256;
        const std::string_view point = points[invert ? count - 1 - index : index];
        // A UTF-8 code point has at most four bytes, which is what an entry holds.
        std::copy(point.begin(), point.end(), table.characters[y].begin());
        table.lengths[y] = static_cast<std::uint8_t>(point.size());
        table.oneByte = table.oneByte && point.size() == 1;
    }
    return table;
}

}  // namespace holvane
