// Running conversions in tests: from memory through the decoder, and
// through real files as Bitmap2Txt does.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "convert/conversion_state.h"
#include "convert/draw_settings.h"
#include "holvane/bmp2txt.h"
#include "support/bmp_writer.h"
#include "support/byte_sources.h"

namespace holvane {
// Results print as their values in test failures.
inline void PrintTo(Result result, std::ostream* out) { *out << static_cast<int>(result); }
}  // namespace holvane

namespace holvane::testing {

struct Rendered {
    int result;        // the library's result for these bytes
    std::string text;  // what was drawn, whole or not
};

// Draws `file` through the decoder, with the text kept in memory, reading
// the pixels through a window of `windowBytes` (0: the default).
Rendered RenderFromMemory(std::span<const std::uint8_t> file, std::size_t windowBytes = 0);

// The same from a source with faults.
Rendered RenderFromSource(MemoryBytes& bytes, std::size_t windowBytes = 0);

// The same as the drawing library's settings ask, noting what was found.
Rendered RenderWithSettings(MemoryBytes& bytes, const DrawSettings& settings, DecodeFacts& facts,
                            std::size_t windowBytes = 0);

// Loads `file` as Bitmap2Txt does, and gives what its headers say; on any
// status but kLoaded, `headers` are the defaults.
LoadStatus LoadHeaders(std::span<const std::uint8_t> file, BitmapHeaders& headers);

// `text` written with "\n" line ends, as this platform's text files end
// their lines: CR LF on Windows.
std::string Lines(std::string_view text);

// The paths as the library takes them.
using Utf16 = std::basic_string<holvane_char16>;
Utf16 ToUtf16(const std::string& utf8);
Utf16 PathToUtf16(const std::filesystem::path& path);

// The conversion behind Bitmap2Txt, on UTF-16 paths and on real paths.
int ConvertPaths(const holvane_char16* bitmap, const holvane_char16* text);
int ConvertFiles(const std::filesystem::path& bitmap, const std::filesystem::path& text);

void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::string ReadFile(const std::filesystem::path& path);

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

}  // namespace holvane::testing
