/*
 * Runs the converter for the tests, either on bytes in memory or on files, and returns the result
 * code that callers of the library see. In memory, the bytes become a source, the decoder reads
 * it, and its text reaches a string through a sink. On disk, paths become UTF-16 and go to the
 * file conversion. Both ways pass the inner status through ExportedResult, so tests compare the
 * same codes. The remaining helpers convert names and line ends, and manage files and temporary
 * directories.
 */
#include "support/conversion.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "convert/bitmap_decoder.h"
#include "convert/bitmap_loader.h"
#include "holvane/bmp2txt.h"
#include "module/bitmap2txt.h"
#include "support/allocation_failures.h"

namespace holvane::testing {
namespace {

// Tracking is off while the string grows, so the test's own copy of the text is neither failed on
// purpose nor counted as the converter's largest allocation. It is switched on again afterwards
// whatever it was before, so it is meant for a tracked thread.
bool AppendToString(void* context, std::span<const char> bytes) {
    TrackAllocations(false);
    static_cast<std::string*>(context)->append(bytes.data(), bytes.size());
    TrackAllocations(true);
    return true;
}

}  // namespace

Rendered RenderFromSource(MemoryBytes& bytes, std::size_t windowBytes) {
    Rendered rendered{0, {}};
    TextSink sink;
    OpenTextSink(sink, AppendToString, &rendered.text);
    rendered.result = ExportedResult(DecodeBitmap(SourceOf(bytes), sink, windowBytes));
    if (rendered.result != HOLVANE_TEXT_WRITTEN) {
        // As Bitmap2Txt empties its text file.
        rendered.text.clear();
    }
    return rendered;
}

// `facts` goes to the decoder as it comes and is not cleared on a refusal, unlike the text, so a
// test can look at it after either outcome.
Rendered RenderWithSettings(MemoryBytes& bytes, const DrawSettings& settings, DecodeFacts& facts,
                            std::size_t windowBytes) {
    Rendered rendered{0, {}};
    TextSink sink;
    OpenTextSink(sink, AppendToString, &rendered.text);
    rendered.result = ExportedResult(DecodeBitmap(SourceOf(bytes), sink, settings, facts, windowBytes));
    if (rendered.result != HOLVANE_TEXT_WRITTEN) {
        rendered.text.clear();
    }
    return rendered;
}

Rendered RenderFromMemory(std::span<const std::uint8_t> file, std::size_t windowBytes) {
    MemoryBytes bytes = Unchanged(file);
    return RenderFromSource(bytes, windowBytes);
}

LoadStatus LoadHeaders(std::span<const std::uint8_t> file, BitmapHeaders& headers) {
    MemoryBytes bytes = Unchanged(file);
    ConversionState state;
    const LoadStatus status = ReadBitmapFile(SourceOf(bytes), state);
    // Only the headers outlive the local state, and they are copied whatever the status, so check
    // the status before relying on them.
    headers = state;
    return status;
}

Utf16 ToUtf16(const std::string& utf8) {
    // The first pass only counts the units, without the terminator, and gives -1 for invalid
    // UTF-8. That is tested before the count is used as a length. An embedded NUL is refused
    // because c_str() would end there: "a\0b" would silently name "a".
    const std::size_t units = holvane_detail_utf8_to_utf16(utf8.c_str(), nullptr);
    if (units == static_cast<std::size_t>(-1) || utf8.find('\0') != std::string::npos) {
        throw std::invalid_argument("not a UTF-8 name: " + utf8);
    }
    Utf16 out(units, 0);
    holvane_detail_utf8_to_utf16(utf8.c_str(), out.data());  // its terminator where the string's is
    return out;
}

Utf16 PathToUtf16(const std::filesystem::path& path) {
#if defined(_WIN32)
    return path.wstring();
#else
    return ToUtf16(path.string());
#endif
}

// Gives expected text the platform's line ends: "#\n" becomes "#\r\n" on Windows and stays as it
// is elsewhere.
std::string Lines(std::string_view text) {
    std::string lines;
    for (char c : text) {
#if defined(_WIN32)
        if (c == '\n') {
            lines += '\r';
        }
#endif
        lines += c;
    }
    return lines;
}

int ConvertPaths(const holvane_char16* bitmap, const holvane_char16* text) {
    return ExportedResult(ConvertBitmapFile(bitmap, text));
}

int ConvertFiles(const std::filesystem::path& bitmap, const std::filesystem::path& text) {
    // Both temporary strings live until the end of this statement, so the pointers hold for the
    // whole call.
    return ConvertPaths(PathToUtf16(bitmap).c_str(), PathToUtf16(text).c_str());
}

void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers opening and
    // writing.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Binary mode keeps line ends as stored. A file that cannot be opened reads as an empty string, so
// test for its existence separately where that matters.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
    // A name no other test, process or earlier run holds: created, not found.
    static std::atomic<unsigned> made{0};
    std::random_device entropy;
    for (int attempt = 0;; ++attempt) {
        path = std::filesystem::temp_directory_path() /
               ("holvane-test-" + std::to_string(entropy()) + "-" + std::to_string(made++));
        // False means the directory already exists, so another name is tried, up to 101 in all.
        // The counter keeps names apart within a process even if the random numbers repeat.
        if (std::filesystem::create_directory(path)) {
            return;
        }
        if (attempt == 100) {
            throw std::runtime_error("cannot make a temporary directory");
        }
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor; a directory that cannot be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace holvane::testing
