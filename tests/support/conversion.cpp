#include "support/conversion.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "convert/bitmap_loader.h"
#include "convert/text_renderer.h"
#include "holvane/bmp2txt.h"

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
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = static_cast<char32_t>(length == 1 ? lead : lead & (0x7F >> length));
        for (std::size_t k = 1; k < length; ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8.at(i + k)) & 0x3F);
        }
        i += length;
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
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
