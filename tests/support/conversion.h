// Running conversions in tests: from memory, and through real files.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "support/bmp_writer.h"

namespace holvane::testing {

struct Rendered {
    int result;        // the library's result for these bytes
    std::string text;  // what was drawn, whole or not
};

// Parses and draws `file` as Bitmap2Txt would, with the text kept in memory.
Rendered RenderFromMemory(std::span<const std::uint8_t> file);

// Bitmap2Txt on real paths.
int ConvertFiles(const std::filesystem::path& bitmap, const std::filesystem::path& text);

std::u16string ToUtf16(const std::string& utf8);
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
