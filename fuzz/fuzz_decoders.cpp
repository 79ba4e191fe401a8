// Fuzz target: any bytes through bmp2txt's own decoders (PNG, JPEG, GIF,
// WebP, TIFF), as bmp2txt runs them: the decoder its signature picks (else
// one the last byte picks), over a file of known length or a stream that is
// told, as it is read, what it may let go of. Checks what bmp2txt relies on: a result
// it knows, a decoder's refusal in words, never a byte asked for after it
// was let go, and on success the whole text: as many lines as the report
// says, each of as many characters of the ramp.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "decoders.h"

namespace {

constexpr std::string_view kRamp = HOLVANE_DEFAULT_RAMP;
constexpr std::uint32_t kFormats[] = {HOLVANE_FILE_PNG, HOLVANE_FILE_JPEG, HOLVANE_FILE_GIF, HOLVANE_FILE_WEBP,
                                      HOLVANE_FILE_TIFF};

[[noreturn]] void Broken(const char* invariant, int result) {
    std::fprintf(stderr, "broken invariant: %s (result %d)\n", invariant, result);
    std::abort();
}

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t letGo;  // no byte before it may be asked for again
};

int ReadMemory(void* context, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
    Memory& memory = *static_cast<Memory*>(context);
    *got = 0;
    if (size == 0) {
        memory.letGo = offset > memory.letGo ? offset : memory.letGo;
        return 0;
    }
    if (offset < memory.letGo) {
        Broken("a byte read again after it was let go", 0);
    }
    if (offset < memory.size) {
        *got = size < memory.size - offset ? size : static_cast<std::size_t>(memory.size - offset);
        std::memcpy(buffer, memory.data + offset, *got);
    }
    return 0;
}

int Collect(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

// One drawing of the input, `width` characters wide, with its invariants
// checked; its result.
std::int32_t Drive(bmp2txt::decoders::Decode decode, const std::uint8_t* data, std::size_t size, std::uint8_t choice,
                   std::uint32_t width, std::uint64_t maxText) {
    Memory memory{data, size, 0};
    const bool stream = (choice & 2) != 0;
    const holvane_source source{stream ? HOLVANE_LENGTH_UNKNOWN : size, ReadMemory, &memory};
    holvane_draw_report report{};
    report.size = sizeof report;
    holvane_draw_options options{};
    options.size = sizeof options;
    options.flags = HOLVANE_DRAW_ALL_KINDS | ((choice & 4) != 0 ? HOLVANE_DRAW_INVERT : 0u);
    options.width = width;
    options.max_text = maxText;
    options.line_end = HOLVANE_LINE_END_LF;
    options.report = &report;
    std::string text;
    const holvane_sink sink{Collect, &text};
    bmp2txt::decoders::Input input{&source, 0, false};
    const bmp2txt::decoders::Decoded decoded = decode(input, sink, options);
    switch (decoded.result) {
        case HOLVANE_TEXT_WRITTEN: break;
        case HOLVANE_BITMAP_MALFORMED:
        case HOLVANE_NO_MEMORY:
            if (decoded.refusal != bmp2txt::decoders::Refusal::kNone && decoded.words.empty()) {
                Broken("a refusal without the decoder's words", decoded.result);
            }
            return decoded.result;
        case HOLVANE_TEXT_TOO_LARGE: return decoded.result;
        default: Broken("a result bmp2txt does not expect", decoded.result);
    }
    if (decoded.refusal != bmp2txt::decoders::Refusal::kNone) {
        Broken("a refusal with a written text", decoded.result);
    }
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos || end - start != report.text_width ||
            text.find_first_not_of(kRamp, start) < end) {
            Broken("a line that is not text_width characters of the ramp", decoded.result);
        }
        start = end + 1;
    }
    if (lines != report.text_height) {
        Broken("not text_height lines", decoded.result);
    }
    return decoded.result;
}

}  // namespace

// One character a pixel first, within 2^20: a header that claims more (a
// GIF's screen, a TIFF's size are two fields) is refused at once, where a
// smaller text of it would take seconds to draw (the bombs' tests draw
// those). Then, of a picture within it, a smaller text: the scaled paths.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t choice = data[size - 1];
    size -= 1;
    using bmp2txt::decoders::Decode;
    Decode decode = bmp2txt::decoders::DecoderFor(holvane_identify(data, size));
    if (decode == nullptr) {
        decode = bmp2txt::decoders::DecoderFor(kFormats[choice % std::size(kFormats)]);
    }
    if (decode == nullptr) {
        return 0;  // a build without that decoder
    }
    const std::uint32_t width = (choice >> 3) * 3u;  // 0 (one character a pixel) to 93
    if (Drive(decode, data, size, choice, 0, std::uint64_t{1} << 20) != HOLVANE_TEXT_TOO_LARGE && width != 0) {
        Drive(decode, data, size, choice, width, std::uint64_t{1} << 16);
    }
    return 0;
}
