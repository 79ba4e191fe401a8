/*
 * Resolves and classifies Windows paths, and converts text between UTF-16 and UTF-8, system error
 * messages included. The classifiers are layered: DeviceName strips the namespace prefix,
 * FirstPart splits off the leading component, and IsDevicePath judges the two together. IsDiskPath
 * then narrows a device path to disks and volumes. The classifiers expect a full path, such as
 * FullPath returns, and the views they pass around point into the caller's string.
 */
#include "windows/files.h"

#include <algorithm>
#include <cstring>

#include "holvane/results.h"
#include "platform/paths.h"

namespace bmp2txt::windows {

std::wstring FullPath(const std::wstring& path) {
    std::wstring full;
    return holvane::platform::FullPath(path, full) ? full : path;
}

std::wstring FinalPath(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, path.data(), MAX_PATH, FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size needed, terminator included; on
    // success it returns the length without it. Hence the second call gets exactly that size.
    if (length >= MAX_PATH) {
        path.resize(length);
        length = GetFinalPathNameByHandleW(file, path.data(), length, FILE_NAME_NORMALIZED);
    }
    // Zero means failure, and a length not below the buffer's size means the path outgrew it
    // between the calls; both give an empty path.
    path.resize(length < path.size() ? length : 0);
    return path;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    auto byte = [&](char32_t value) { out += static_cast<char>(static_cast<unsigned char>(value)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = static_cast<char16_t>(text[i]);
        const bool paired = code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() &&
                            static_cast<char16_t>(text[i + 1]) >= 0xDC00 && static_cast<char16_t>(text[i + 1]) <= 0xDFFF;
        if (paired) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F
            // 98 80. The increment consumes the low surrogate, which the loop would otherwise
            // encode again.
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00u);
        }
        if (code < 0x80) {
            byte(code);
        } else if (code < 0x800) {
            byte(0xC0 | code >> 6);
            byte(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            byte(0xE0 | code >> 12);
            byte(0x80 | (code >> 6 & 0x3F));
            byte(0x80 | (code & 0x3F));
        } else {
            byte(0xF0 | code >> 18);
            byte(0x80 | (code >> 12 & 0x3F));
            byte(0x80 | (code >> 6 & 0x3F));
            byte(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(std::string_view text) {
    // MultiByteToWideChar treats a size of zero as an error.
    if (text.empty()) {
        return {};
    }
    // The API counts in int, so at most the first 2^30 bytes are converted.
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30));
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // With an explicit size the count includes no terminator, so it is the string's exact length;
    // a failed call gives 0 and an empty string.
    std::wstring wide(static_cast<std::size_t>(std::max(needed, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    return wide;
}

std::string ErrorTextOf(DWORD error) {
    wchar_t* text = nullptr;
    // Inserts are ignored because no arguments are passed for placeholders such as %1 in a system
    // message. The system allocates the buffer, which must go back through LocalFree.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
    std::string said = length > 0 ? ToUtf8(std::wstring_view(text, length)) : "";
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.')) {
        said.pop_back();  // one line, ending as the other reasons do
    }
    // Also reached when the message held nothing but the characters stripped above.
    return said.empty() ? "error " + std::to_string(error) : said;
}

namespace {

// The size test comes first because the comparison reads prefix.size() units from text, which need
// not be terminated. Ordinal comparison keeps the result independent of the user's locale.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// Splits at the first separator of either kind: "pipe\x" returns "pipe" and leaves "x" in after.
// Without a separator the whole path is returned and after is empty.
std::wstring_view FirstPart(std::wstring_view path, std::wstring_view& after) {
    const std::size_t separator = path.find_first_of(L"\\/");
    after = separator == std::wstring_view::npos ? std::wstring_view() : path.substr(separator + 1);
    return path.substr(0, separator);
}

// What a full path names in the device namespace, its prefix and any
// "Global\" (which leads back there) taken off: "pipe\x" for
// \\?\Global\pipe\x; empty when it names a file by its drive or server.
std::wstring_view DeviceName(std::wstring_view path) {
    if (!StartsWithNoCase(path, L"\\\\.\\") && !StartsWithNoCase(path, L"\\\\?\\")) {
        return {};
    }
    std::wstring_view rest = path.substr(4);
    // A loop, since the prefix may be repeated, as in Global\Global\pipe\x.
    while (StartsWithNoCase(rest, L"Global\\") || StartsWithNoCase(rest, L"Global/")) {
        rest.remove_prefix(7);
    }
    return rest;
}

// Compares the whole component, so "pipes" is no match.
bool IsPipeNamespace(std::wstring_view first) {
    return CompareStringOrdinal(first.data(), static_cast<int>(first.size()), L"pipe", 4, TRUE) == CSTR_EQUAL ||
           CompareStringOrdinal(first.data(), static_cast<int>(first.size()), L"mailslot", 8, TRUE) == CSTR_EQUAL;
}

// \\server\pipe\NAME, \\?\UNC\server\pipe\NAME: a pipe reached through the network.
bool IsPipeOnAServer(std::wstring_view path) {
    std::wstring_view server;
    if (StartsWithNoCase(DeviceName(path), L"UNC\\")) {
        server = DeviceName(path).substr(4);
    } else if (path.starts_with(L"\\\\") && DeviceName(path).empty()) {
        server = path.substr(2);
    } else {
        return false;
    }
    std::wstring_view share;
    std::wstring_view after;
    // Drops the server: "server\pipe\NAME" leaves "pipe\NAME" in share, whose first part is then
    // tested.
    FirstPart(server, share);
    return IsPipeNamespace(FirstPart(share, after));
}

}  // namespace

bool IsDevicePath(std::wstring_view path) {
    const std::wstring_view name = DeviceName(path);
    std::wstring_view after;
    const std::wstring_view first = FirstPart(name, after);
    // Equal sizes mean that no separator follows the first component: \\.\C: is the volume itself,
    // while \\.\C:\dir\file goes on and is a file. Pipes and GLOBALROOT count as devices however
    // long the rest is.
    return (!name.empty() && (name.size() == first.size() || IsPipeNamespace(first) || StartsWithNoCase(first, L"GLOBALROOT"))) ||
           IsPipeOnAServer(path);
}

bool IsDiskPath(std::wstring_view path) {
    if (!IsDevicePath(path)) {
        return false;
    }
    std::wstring_view after;
    const std::wstring_view first = FirstPart(DeviceName(path), after);
    const bool drive = first.size() == 2 && first[1] == L':';
    // Prefixes, because a number or an identifier follows, as in PhysicalDrive0. Whatever lies
    // under GLOBALROOT counts as a disk, so ToDevice refuses it before opening it.
    return drive || StartsWithNoCase(first, L"PhysicalDrive") || StartsWithNoCase(first, L"Harddisk") ||
           StartsWithNoCase(first, L"Volume{") || StartsWithNoCase(first, L"CdRom") || StartsWithNoCase(first, L"GLOBALROOT");
}

}  // namespace bmp2txt::windows
