/*
 * Turns a zero-ended UTF-16 path into the string the OS takes, in one pass that refuses any
 * unpaired surrogate. Windows keeps the units as they are and then lengthens long paths; elsewhere
 * each pair is joined into one code point and written as UTF-8. On failure `native` may hold a
 * partial path.
 */
#include "platform/paths.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace holvane::platform {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

#if defined(_WIN32)
// Win32 refuses a path of MAX_PATH characters or more unless it is written
// in the \\?\ form, which names the file exactly as given: so a long path
// is made absolute and normal first (slashes, "." and ".."), then prefixed.
bool ReachBeyondMaxPath(std::wstring& path) {
    constexpr std::size_t kShortEnough = 248;  // below MAX_PATH by room for an 8.3 name, as for folders
    if (path.size() < kShortEnough || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
        return true;
    }
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // A length of `needed` or more means the full path grew between the two calls, so `full` holds
    // no usable path.
    if (length == 0 || length >= needed) {
        return false;
    }
    full.resize(length);
    // A share such as \\server\a becomes \\?\UNC\server\a, so its two leading backslashes are
    // dropped first.
    path = full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
    return true;
}
#else
void AppendUtf8(std::string& out, char32_t code) {
    auto byte = [](char32_t value) { return static_cast<char>(static_cast<std::uint8_t>(value)); };
    if (code < 0x80) {
        out += byte(code);
    } else if (code < 0x800) {
        out += byte(0xC0 | code >> 6);
        out += byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += byte(0xE0 | code >> 12);
        out += byte(0x80 | (code >> 6 & 0x3F));
        out += byte(0x80 | (code & 0x3F));
    } else {
        out += byte(0xF0 | code >> 18);
        out += byte(0x80 | (code >> 12 & 0x3F));
        out += byte(0x80 | (code >> 6 & 0x3F));
        out += byte(0x80 | (code & 0x3F));
    }
}
#endif

}  // namespace

bool ToNativePath(const holvane_char16* path, NativePath& native) {
    if (path == nullptr) {
        return false;
    }
    native.clear();
    for (const holvane_char16* unit = path; *unit != 0; ++unit) {
        char32_t code = static_cast<char32_t>(*unit);
        if (IsLowSurrogate(code)) {
            return false;
        }
        if (IsHighSurrogate(code)) {
            // At the end of the string this reads the closing zero, which is no low surrogate, so
            // nothing past it is read.
            char32_t low = static_cast<char32_t>(unit[1]);
            if (!IsLowSurrogate(low)) {
                return false;
            }
#if defined(_WIN32)
            native += static_cast<wchar_t>(code);
            code = low;
#else
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which AppendUtf8 writes as F0 9F
            // 98 80.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
#endif
            ++unit;
        }
#if defined(_WIN32)
        native += static_cast<wchar_t>(code);
#else
        AppendUtf8(native, code);
#endif
    }
#if defined(_WIN32)
    return ReachBeyondMaxPath(native);
#else
    return true;
#endif
}

}  // namespace holvane::platform
