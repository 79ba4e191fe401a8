#include "support/conversion.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "convert/bitmap_loader.h"
#include "convert/text_renderer.h"
#include "holvane/bmp2txt.h"
#include "utf8_to_utf16.h"

namespace holvane::testing {
namespace {

bool AppendToString(void* context, std::span<const char> bytes) {
    static_cast<std::string*>(context)->append(bytes.data(), bytes.size());
    return true;
}

}  // namespace

Rendered RenderFromMemory(std::span<const std::uint8_t> file) {
    Rendered rendered{0, {}};
    ConversionState state;
    rendered.result = LoadBitmapFromMemory(file, state);
    if (rendered.result != kLoaded) {
        return rendered;
    }
    TextSink sink;
    if (!OpenTextSink(sink, AppendToString, &rendered.text)) {
        rendered.result = HOLVANE_NO_MEMORY;
        return rendered;
    }
    rendered.result = RenderText(state, sink);
    return rendered;
}

std::u16string ToUtf16(const std::string& utf8) {
    std::u16string out;
    if (!tools::Utf8ToUtf16(utf8, out)) {
        throw std::invalid_argument("not UTF-8: " + utf8);
    }
    return out;
}

int ConvertFiles(const std::filesystem::path& bitmap, const std::filesystem::path& text) {
    return Bitmap2Txt(ToUtf16(bitmap.string()).c_str(), ToUtf16(text.string()).c_str());
}

void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "holvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace holvane::testing
