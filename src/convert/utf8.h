// UTF-8, one code point at a time: for the ramps callers give, and for
// every host of ours that takes UTF-8 names or text.
#pragma once

#include <cstddef>
#include <string_view>

namespace holvane {

// The code point of the UTF-8 sequence at the start of `text` and its
// length in bytes; 0 for bytes that are not UTF-8: bad sequences, overlong
// forms (which would let "C0 AF" pass for "/"), surrogates, > U+10FFFF.
inline std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
    if (text.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    code = static_cast<char32_t>(length == 1 ? lead : lead & (0x7F >> length));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if (next >> 6 != 2) {
            return 0;
        }
        code = code << 6 | (next & 0x3F);
    }
    constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code >= kShortest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? length : 0;
}

// C0 controls, DEL and C1 controls.
inline bool IsControlCharacter(char32_t code) { return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0); }

}  // namespace holvane
