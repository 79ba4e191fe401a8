// What a file is, by its first bytes: a BMP, or another picture format
// whose signature a host may want to name or hand to its own decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace holvane {

// The values of HOLVANE_FILE_* in holvane/draw.h.
enum class FileFormat : std::uint32_t {
    kUnknown = 0,
    kEmpty = 1,
    kBmp = 2,
    kPng = 3,
    kJpeg = 4,
    kGif = 5,
    kWebp = 6,
    kTiff = 7,
    kQoi = 8,
    kIco = 9,
    kPbm = 10,
    kPgm = 11,
    kPpm = 12,
};

// The longest signature looked at.
inline constexpr std::size_t kSignatureBytes = 16;

FileFormat IdentifyFile(std::span<const std::uint8_t> head);

// "PNG", "JPEG", ...; "" for kUnknown and kEmpty.
const char* FileFormatName(FileFormat format);

}  // namespace holvane
