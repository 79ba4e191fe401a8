// UTF-8 (as program arguments and file names come on POSIX) decoded: to
// UTF-16 (as the library takes paths) for the tests, and one code point at
// a time for the command-line host's escaped names.
#pragma once

#include <string>
#include <string_view>

namespace holvane::tools {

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

// False for bytes that are not UTF-8 (see DecodeUtf8).
inline bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(text.substr(i), code);
        if (length == 0) {
            return false;
        }
        i += length;
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return true;
}

}  // namespace holvane::tools
