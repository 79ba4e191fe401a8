/*
 * Names a picture's format from its first bytes, and gives each format its display name.
 * IdentifyFile tries fixed signatures one after another and returns at the first match. What
 * matches none goes to Netpbm, whose two-character mark is so short that a third byte is checked
 * as well. A head too short for a signature just fails that test.
 */
#include "convert/file_format.h"

#include <algorithm>
#include <string_view>

#include "convert/bmp_records.h"

namespace holvane {
namespace {

using namespace std::string_view_literals;

// The length test comes first and keeps std::equal inside `head`. Prefix characters are made
// unsigned because plain char may be signed: '\x89' would then be negative and never equal the
// byte 0x89.
bool StartsWith(std::span<const std::uint8_t> head, std::string_view prefix, std::size_t at = 0) {
    return head.size() >= at + prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// "P1" to "P6" and white space (or a comment) after it.
FileFormat Netpbm(std::span<const std::uint8_t> head) {
    if (head.size() < 3 || head[0] != 'P') {
        return FileFormat::kUnknown;
    }
    const std::uint8_t after = head[2];
    if (after != ' ' && after != '\n' && after != '\r' && after != '\t' && after != '#') {
        return FileFormat::kUnknown;
    }
    // The text and binary variants of a kind share one result, so P2 and P5 are both kPgm; P7
    // falls to kUnknown.
    switch (head[1]) {
        case '1': case '4': return FileFormat::kPbm;
        case '2': case '5': return FileFormat::kPgm;
        case '3': case '6': return FileFormat::kPpm;
        default: return FileFormat::kUnknown;
    }
}

}  // namespace

FileFormat IdentifyFile(std::span<const std::uint8_t> head) {
    if (head.empty()) {
        return FileFormat::kEmpty;
    }
    // The size is tested before ReadU16, which takes two bytes.
    if (head.size() >= 2 && ReadU16(head, 0) == kBmpSignature) return FileFormat::kBmp;
    if (StartsWith(head, "\x89PNG\r\n\x1a\n"sv)) return FileFormat::kPng;
    if (StartsWith(head, "\xff\xd8\xff"sv)) return FileFormat::kJpeg;
    if (StartsWith(head, "GIF87a"sv) || StartsWith(head, "GIF89a"sv)) return FileFormat::kGif;
    // RIFF is a container that other kinds of file use too, so the form name at offset 8 decides.
    // Bytes 4 to 7 hold a size and are skipped.
    if (StartsWith(head, "RIFF"sv) && StartsWith(head, "WEBP"sv, 8)) return FileFormat::kWebp;
    // The sv suffix keeps the zero bytes in the prefix and its length; as a plain C string,
    // "MM\0*" would end after two characters.
    if (StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv)) return FileFormat::kTiff;
    if (StartsWith(head, "qoif"sv)) return FileFormat::kQoi;
    if (StartsWith(head, "\0\0\1\0"sv)) return FileFormat::kIco;
    return Netpbm(head);
}

const char* FileFormatName(FileFormat format) {
    switch (format) {
        case FileFormat::kBmp: return "BMP";
        case FileFormat::kPng: return "PNG";
        case FileFormat::kJpeg: return "JPEG";
        case FileFormat::kGif: return "GIF";
        case FileFormat::kWebp: return "WebP";
        case FileFormat::kTiff: return "TIFF";
        case FileFormat::kQoi: return "QOI";
        case FileFormat::kIco: return "ICO";
        case FileFormat::kPbm: return "PBM";
        case FileFormat::kPgm: return "PGM";
        case FileFormat::kPpm: return "PPM";
        default: return "";
    }
}

}  // namespace holvane
