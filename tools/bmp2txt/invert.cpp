/*
 * Reverses art in place through a 256-entry byte table computed at compile time, so each character
 * costs one lookup.
 */
#include "invert.h"

#include <array>
#include <string_view>

namespace bmp2txt {
namespace {

constexpr std::string_view kRamp = "#M@HX$%+/;:=-,. ";
static_assert(kRamp.size() == 16);

constexpr std::array<unsigned char, 256> MirrorTable() {
    std::array<unsigned char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = static_cast<unsigned char>(byte);
    }
    for (std::size_t i = 0; i < kRamp.size(); ++i) {
        // '#' (index 0) becomes the space (index 15) and the reverse.
        table[static_cast<unsigned char>(kRamp[i])] = static_cast<unsigned char>(kRamp[kRamp.size() - 1 - i]);
    }
    return table;
}

constexpr std::array<unsigned char, 256> kMirror = MirrorTable();

}  // namespace

void InvertRamp(std::span<char> text) noexcept {
    for (char& c : text) {
        // Where char is signed, bytes above 0x7F would index below the table without the cast.
        c = static_cast<char>(kMirror[static_cast<unsigned char>(c)]);
    }
}

}  // namespace bmp2txt
