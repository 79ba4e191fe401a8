#include "platform/paths.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace holvane::platform {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

#if !defined(_WIN32)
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

bool ToNativePath(const PathUnit* path, NativePath& native) {
    if (path == nullptr) {
        return false;
    }
    native.clear();
    for (const PathUnit* unit = path; *unit != 0; ++unit) {
        char32_t code = static_cast<char32_t>(*unit);
        if (IsLowSurrogate(code)) {
            return false;
        }
        if (IsHighSurrogate(code)) {
            char32_t low = static_cast<char32_t>(unit[1]);
            if (!IsLowSurrogate(low)) {
                return false;
            }
#if defined(_WIN32)
            native += static_cast<wchar_t>(code);
            code = low;
#else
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
    return FullPath(std::wstring(native), native);
#else
    return true;
#endif
}

#if defined(_WIN32)
bool FullPath(const std::wstring& path, std::wstring& full) {
    // \\?\ and the NT form \??\ reach the object namespace as written.
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\??\\")) {
        full = path;
        return true;
    }
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring made(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : GetFullPathNameW(path.c_str(), needed, made.data(), nullptr);
    if (length == 0 || length >= needed) {
        return false;
    }
    made.resize(length);
    // Win32 takes a last part named as a DOS device ("nul.txt", "COM1",
    // "aux .bmp") for the device (\\.\nul), even after a folder: after one,
    // it names a file in that folder, in the \\?\ form, which takes a name
    // as it is written. A device named alone ("NUL") stays the device.
    const std::size_t separator = path.find_last_of(L"\\/");
    const bool namespaced = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    if (made.starts_with(L"\\\\.\\") && !namespaced && separator != std::wstring::npos && separator + 1 < path.size()) {
        std::wstring folder;
        if (!FullPath(path.substr(0, separator + 1), folder) || folder.starts_with(L"\\\\.\\")) {
            return false;
        }
        if (!folder.ends_with(L"\\")) {
            folder += L'\\';
        }
        made = folder + path.substr(separator + 1);
        full = made.starts_with(L"\\\\?\\") ? made
               : made.starts_with(L"\\\\")   ? L"\\\\?\\UNC\\" + made.substr(2)
                                             : L"\\\\?\\" + made;
        return true;
    }
    // Win32 refuses a path of MAX_PATH characters or more unless it is in
    // the \\?\ form, which names the file exactly as given; a device
    // (\\.\NUL) is left in its own namespace.
    constexpr std::size_t kShortEnough = 248;  // below MAX_PATH by room for an 8.3 name, as for folders
    if (made.size() < kShortEnough || made.starts_with(L"\\\\.\\")) {
        full = std::move(made);
    } else {
        full = made.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + made.substr(2) : L"\\\\?\\" + made;
    }
    return true;
}
#endif

}  // namespace holvane::platform
