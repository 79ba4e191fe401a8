// The drawing library's C entries: the options checked, the caller's
// source and sink (memory or callbacks; descriptors and handles are in
// held_files.cpp) put in the decoder's terms, and whatever the decoder
// throws turned into a result.
#include "holvane/draw.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "convert/bitmap_decoder.h"
#include "convert/file_format.h"
#include "convert/pixels_renderer.h"
#include "convert/text_size.h"
#include "convert/result.h"
#include "draw/describe.h"
#include "draw/entry.h"
#include "draw/options.h"

namespace holvane {
namespace {

// A caller's HOLVANE_LENGTH_UNKNOWN, and a device's length from
// MeasureHeldFile, go to the decoder as they are.
static_assert(HOLVANE_LENGTH_UNKNOWN == kUnknownLength && kUnknownLength == UINT64_MAX);

// The decoder cannot include holvane/draw.h, so its names for the header's
// values are checked against it here, where the two meet.
constexpr bool SameFileFormats() {
    // The check walks the pairs listed here and nothing else. A value renumbered on either side
    // stops the build, but a format added to both without a pair goes unnoticed, so a new format
    // needs its own entry.
    constexpr std::pair<FileFormat, std::uint32_t> kPairs[] = {
        {FileFormat::kUnknown, HOLVANE_FILE_UNKNOWN}, {FileFormat::kEmpty, HOLVANE_FILE_EMPTY},
        {FileFormat::kBmp, HOLVANE_FILE_BMP},         {FileFormat::kPng, HOLVANE_FILE_PNG},
        {FileFormat::kJpeg, HOLVANE_FILE_JPEG},       {FileFormat::kGif, HOLVANE_FILE_GIF},
        {FileFormat::kWebp, HOLVANE_FILE_WEBP},       {FileFormat::kTiff, HOLVANE_FILE_TIFF},
        {FileFormat::kQoi, HOLVANE_FILE_QOI},         {FileFormat::kIco, HOLVANE_FILE_ICO},
        {FileFormat::kPbm, HOLVANE_FILE_PBM},         {FileFormat::kPgm, HOLVANE_FILE_PGM},
        {FileFormat::kPpm, HOLVANE_FILE_PPM},
    };
    return std::all_of(std::begin(kPairs), std::end(kPairs),
                       [](const auto& pair) { return static_cast<std::uint32_t>(pair.first) == pair.second; });
}
static_assert(SameFileFormats());
// FillReport copies headLength bytes from the decoder's head into the report's. Equal array sizes
// mean that a length which fits the one fits the other.
static_assert(kSignatureBytes == sizeof(holvane_draw_report::head) &&
              kSignatureBytes == std::tuple_size_v<decltype(DecodeFacts::head)>);
// holvane_measure and CheckPixels refuse sides by the header's constant, so the decoder's limit
// has to be the same number.
static_assert(kMaxDimension == HOLVANE_MAX_SIDE);

}  // namespace

// The report is built whole in a local and then copied as far as the caller's struct reaches. The
// result comes in already as a HOLVANE_* code. The pointer is null when no options were given, or
// when their size stops short of the report field.
void FillReport(const Request& request, std::int32_t result, std::uint32_t invalidField, const DecodeFacts& facts,
                const Failure& failure) {
    holvane_draw_report* report = request.report;
    if (report == nullptr) {
        return;
    }
    holvane_draw_report filled{};
    // The final memcpy covers the size field too, so the caller's own value is carried over and
    // survives it.
    filled.size = report->size;
    filled.result = result;
    filled.failed_side = failure.side;
    filled.system_error = static_cast<std::int32_t>(failure.systemError);
    // Without headers these fields stay zero from the initialisation above. holvane_measure sets
    // headersRead itself to have its picture size reported.
    if (facts.headersRead) {
        filled.header_size = facts.headerSize;
        filled.bit_count = facts.bitCount;
        filled.compression = facts.compression;
        filled.picture_width = facts.pictureWidth;
        filled.picture_height = facts.pictureHeight;
    }
    if (facts.sizeChosen) {
        filled.text_width = facts.textWidth;
        filled.text_height = facts.textHeight;
        filled.text_characters = facts.textCharacters;
        filled.text_bytes = facts.textBytes;
    }
    filled.head_length = static_cast<std::uint32_t>(facts.headLength);
    std::copy_n(facts.head.begin(), facts.headLength, filled.head);
    // Only a bitmap's bytes say what a file is (none read: an empty file);
    // pixels and measured sizes have none.
    filled.file_format = facts.headRead
                             ? static_cast<std::uint32_t>(IdentifyFile(std::span(facts.head).first(facts.headLength)))
                             : HOLVANE_FILE_UNKNOWN;
    filled.flags = request.flags;
    filled.format = request.format;
    filled.invalid_field = result == HOLVANE_INVALID_ARGUMENT ? invalidField : HOLVANE_FIELD_NONE;
    filled.limit_in_bytes = facts.limitInBytes ? 1 : 0;
    // The decoder's facts may hold a limit for another outcome, so it is passed on just for the
    // result it explains.
    filled.limit = result == HOLVANE_TEXT_TOO_LARGE ? facts.limit : 0;
    // HintFor reads the report being built, not the facts, so it has to come after the fields
    // above are set.
    filled.hint = HintFor(filled);
    // The smaller size wins in both directions: a shorter struct gets a prefix of the fields, and
    // a longer one keeps its tail past sizeof filled untouched.
    std::memcpy(report, &filled, std::min(report->size, sizeof filled));
}

// The decoder's result is returned untranslated, because the entries name the same failure
// differently: holvane_draw makes a failed write HOLVANE_CALLBACK_FAILED, while IntoMemory makes
// it HOLVANE_NO_MEMORY. What is added here is the side, which the report shows as failed_side.
Result Decode(const ByteSource& source, TextSink& sink, const Request& request, DecodeFacts& facts,
              Failure& failure) {
    const Result result = DecodeBitmap(source, sink, request.settings, facts);
    if (result == Result::kFileNotOpened) {
        failure.side = HOLVANE_SIDE_BITMAP;
    } else if (result == Result::kTextNotWritten) {
        failure.side = HOLVANE_SIDE_TEXT;
    }
    return result;
}

void OpenSink(TextSink& sink, const Request& request, SinkWriter write, void* context, SinkReserver reserve) {
    OpenTextSink(sink, write, context, reserve);
    sink.lineEnd = request.lineEnd;
}

namespace {

// The answer to arguments that are not valid, with the report still filled.
std::int32_t RefuseArguments(const holvane_draw_options* options, std::uint32_t field = HOLVANE_FIELD_POINTER) {
    // The lambda is there to satisfy Guarded and is not run: a field other than HOLVANE_FIELD_NONE
    // skips the drawing and leaves the initial HOLVANE_INVALID_ARGUMENT. The options are still
    // read first, which is how the report is found. The field given here takes precedence over one
    // that ReadOptions finds wrong.
    return Guarded(
        options, [](const Request&, DecodeFacts&, Failure&) -> std::int32_t { return HOLVANE_INVALID_ARGUMENT; }, field);
}

// ---- The caller's callbacks.

struct Callbacks {
    // Null when the picture comes from caller's pixels, where no ReadThroughCallback is installed
    // to use it.
    const holvane_source* source;
    const holvane_sink* sink;
};

// Zero from the callback means success, and fewer bytes than asked for is then a short read, not a
// failure. The count is cleared first, so a failed read reports nothing as arrived. A claim of
// 5000 bytes for a span of 4096 is counted as 4096.
bool ReadThroughCallback(void* context, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    const holvane_source& source = *static_cast<Callbacks*>(context)->source;
    got = 0;
    std::size_t arrived = 0;
    if (source.read_at(source.context, offset, into.data(), into.size(), &arrived) != 0) {
        return false;
    }
    got = std::min(arrived, into.size());  // a callback that claims more is not believed
    return true;
}

// The callback takes the whole block or fails: its return value has no way to report a partial
// write.
bool WriteThroughCallback(void* context, std::span<const char> bytes) {
    const holvane_sink& sink = *static_cast<Callbacks*>(context)->sink;
    return sink.write(sink.context, bytes.data(), bytes.size()) == 0;
}

// ---- Memory.

struct Memory {
    std::span<const std::uint8_t> bitmap;
};

bool ReadFromMemory(void* context, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    const std::span<const std::uint8_t> bitmap = static_cast<Memory*>(context)->bitmap;
    got = 0;
    // A read at or past the end succeeds with no bytes, as at the end of a file. Testing the
    // offset first also keeps the subtraction below from wrapping.
    if (offset < bitmap.size()) {
        // With 100 bytes of bitmap, a read of 64 at offset 90 gets 10. The minimum is taken in 64
        // bits and is no larger than the span, so narrowing it loses nothing.
        got = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bitmap.size() - offset));
        std::memcpy(into.data(), bitmap.data() + offset, got);
    }
    return true;
}

// The text grows in a buffer of malloc's, which the caller frees with
// holvane_free. When its length is known from the headers, room is had a
// window (kReserveWindow) at a time as the text reaches it; otherwise the
// buffer doubles as blocks come.
struct TextInMemory {
    char* bytes = nullptr;
    // Bytes of text written so far, without the terminator.
    std::size_t size = 0;
    // Bytes allocated. After a successful write this is at least size + 1, which keeps room for
    // the terminator.
    std::size_t capacity = 0;
    bool unreserved = false;  // the next window could not be had: the next write fails
};

// The buffer comes from realloc, so it has to go back through free and not delete.
struct FreeText {
    void operator()(char* bytes) const noexcept { std::free(bytes); }
};

// Doubling keeps the number of reallocations low as blocks arrive, and a larger need is met
// exactly: from 100 bytes, a need of 101 gives 200 and a need of 500 gives 500. Once doubling
// could overflow, the need alone is used.
bool Grow(TextInMemory& text, std::size_t needed) {
    if (needed <= text.capacity) {
        return true;
    }
    const std::size_t capacity = std::max(needed, text.capacity < std::numeric_limits<std::size_t>::max() / 2
                                                      ? text.capacity * 2 : needed);
    // When realloc fails the old block is still valid. It stays in text.bytes with its capacity
    // unchanged, so the text so far can still be freed.
    char* grown = static_cast<char*>(std::realloc(text.bytes, capacity));
    if (grown == nullptr) {
        return false;
    }
    text.bytes = grown;
    text.capacity = capacity;
    return true;
}

bool WriteToMemory(void* context, std::span<const char> bytes) {
    auto& text = *static_cast<TextInMemory*>(context);
    // The size test comes before the sum in Grow's argument, which would otherwise wrap for a huge
    // block and ask for too little. The extra byte is for the terminator. A window that could not
    // be reserved is reported here, ahead of any copying.
    if (text.unreserved || bytes.size() >= std::numeric_limits<std::size_t>::max() - text.size ||
        !Grow(text, text.size + bytes.size() + 1)) {
        return false;
    }
    std::memcpy(text.bytes + text.size, bytes.data(), bytes.size());
    text.size += bytes.size();
    return true;
}

// A reserver returns nothing, so its failure is kept in the flag for WriteToMemory to report. The
// flag is set afresh on each call, and the text's size does not change. Testing the 64-bit count
// against what size_t can still hold comes before the cast, which could cut it short where size_t
// has 32 bits.
void ReserveInMemory(void* context, std::uint64_t bytes) {
    auto& text = *static_cast<TextInMemory*>(context);
    // The next window of the text at once, rather than block by block.
    text.unreserved = bytes >= std::numeric_limits<std::size_t>::max() - text.size ||
                      !Grow(text, text.size + static_cast<std::size_t>(bytes) + 1);
}

// Runs `draw(sink)` (a decoder's result) with the text kept in memory,
// handed to the caller on success.
template <class Draw>
std::int32_t IntoMemory(char** text, size_t* textLength, const Request& request, Failure& failure, Draw draw) {
    TextInMemory drawn;
    std::unique_ptr<char, FreeText> owned;
    TextSink sink;
    OpenSink(sink, request, WriteToMemory, &drawn, ReserveInMemory);
    // The number that comes back is compared directly with the header's codes, so the decoder's
    // values for a written text and a failed write must equal HOLVANE_TEXT_WRITTEN and
    // HOLVANE_TEXT_NOT_WRITTEN.
    const std::int32_t result = draw(sink);
    owned.reset(drawn.bytes);
    if (result != HOLVANE_TEXT_WRITTEN) {
        // The only writer that can fail here is memory running out.
        return result == HOLVANE_TEXT_NOT_WRITTEN ? HOLVANE_NO_MEMORY : ExportedResult(static_cast<Result>(result));
    }
    // A write has already left this room, so memory is allocated here just when nothing was
    // written or reserved. One byte is then had from a null pointer, and the caller gets an empty
    // string and not null.
    if (!Grow(drawn, drawn.size + 1)) {
        return HOLVANE_NO_MEMORY;
    }
    // From here the buffer is the caller's. The guard must let go before it leaves scope, or the
    // caller would receive freed memory.
    owned.release();
    // The terminator is not counted in the length handed back.
    drawn.bytes[drawn.size] = '\0';
    *text = drawn.bytes;
    *textLength = drawn.size;
    failure = Failure{};
    return HOLVANE_TEXT_WRITTEN;
}

}  // namespace
}  // namespace holvane

using namespace holvane;

extern "C" {

HOLVANE_DRAW_API int32_t holvane_draw(const holvane_source* source, const holvane_sink* sink,
                                      const holvane_draw_options* options) {
    // The structs are tested before their members are read. The refusal carries no field of its
    // own, so the report names HOLVANE_FIELD_POINTER.
    if (source == nullptr || source->read_at == nullptr || sink == nullptr || sink->write == nullptr) {
        return RefuseArguments(options);
    }
    return Guarded(options, [&](const Request& request, DecodeFacts& facts, Failure& failure) -> std::int32_t {
        Callbacks callbacks{source, sink};
        TextSink textSink;
        OpenSink(textSink, request, WriteThroughCallback, &callbacks);
        const ByteSource bytes{source->length, ReadThroughCallback, &callbacks};
        const Result result = Decode(bytes, textSink, request, facts, failure);
        // A read or write of the caller's that failed is the caller's to explain.
        const bool callbackFailed = result == Result::kFileNotOpened || result == Result::kTextNotWritten;
        // Reading and writing share this one code; the side set in Decode tells them apart in the
        // report.
        return callbackFailed ? HOLVANE_CALLBACK_FAILED : ExportedResult(result);
    });
}

HOLVANE_DRAW_API int32_t holvane_draw_memory(const void* bitmap, size_t length, char** text, size_t* text_length,
                                             const holvane_draw_options* options) {
    // Both outputs are cleared before anything is checked, so a refused or failed call leaves null
    // and zero, and passing that null to holvane_free does no harm. They are tested separately
    // because either may be missing.
    if (text != nullptr) {
        *text = nullptr;
    }
    if (text_length != nullptr) {
        *text_length = 0;
    }
    // A null bitmap of length zero is allowed and is read as an empty file.
    if ((bitmap == nullptr && length > 0) || text == nullptr || text_length == nullptr) {
        return RefuseArguments(options);
    }
    return Guarded(options, [&](const Request& request, DecodeFacts& facts, Failure& failure) -> std::int32_t {
        Memory memory{{static_cast<const std::uint8_t*>(bitmap), length}};
        return IntoMemory(text, text_length, request, failure, [&](TextSink& sink) -> std::int32_t {
            // IntoMemory needs the decoder's own number, since it translates the result itself.
            return static_cast<std::int32_t>(Decode(ByteSource{length, ReadFromMemory, &memory}, sink, request, facts, failure));
        });
    });
}

// The text must be released by the same C runtime that allocated it, which on Windows need not be
// the caller's. Null is accepted.
HOLVANE_DRAW_API void holvane_free(void* memory) { std::free(memory); }

HOLVANE_DRAW_API int32_t holvane_check_options(const holvane_draw_options* options) {
    // Success here means that the options are valid; nothing is drawn. A wrong field is caught by
    // Guarded before this lambda would run, and null options pass.
    return Guarded(options, [](const Request&, DecodeFacts&, Failure&) -> std::int32_t { return HOLVANE_TEXT_WRITTEN; });
}

HOLVANE_DRAW_API int32_t holvane_measure(uint32_t picture_width, uint32_t picture_height,
                                         const holvane_draw_options* options) {
    if (picture_width > HOLVANE_MAX_SIDE || picture_height > HOLVANE_MAX_SIDE) {
        // When both sides are too large, the width is the one named.
        return RefuseArguments(options, picture_width > HOLVANE_MAX_SIDE ? HOLVANE_FIELD_PIXELS_WIDTH : HOLVANE_FIELD_PIXELS_HEIGHT);
    }
    return Guarded(options, [&](const Request& request, DecodeFacts& facts, Failure&) -> std::int32_t {
        // There are no headers here, but FillReport copies the picture's size under this flag
        // alone.
        facts.headersRead = true;
        facts.pictureWidth = static_cast<std::int32_t>(picture_width);
        facts.pictureHeight = static_cast<std::int32_t>(picture_height);
        const TextSize size = ChooseTextSize(picture_width, picture_height, request.settings);
        // The line end's length is passed because a CRLF text takes one byte more per line than an
        // LF text.
        const Result limits = CheckTextLimits(size, request.settings, request.lineEnd.size(), facts);
        // kLoaded says that the size is within the limits, and it becomes the header's success
        // code although no text exists.
        return limits == Result::kLoaded ? HOLVANE_TEXT_WRITTEN : ExportedResult(limits);
    });
}

HOLVANE_DRAW_API int32_t holvane_draw_pixels(const holvane_pixels* pixels, const holvane_sink* sink,
                                             const holvane_draw_options* options) {
    if (pixels == nullptr || sink == nullptr || sink->write == nullptr) {
        return RefuseArguments(options);
    }
    // The fields are checked before ReadPixels, which converts them without looking.
    if (const std::uint32_t field = CheckPixels(*pixels); field != HOLVANE_FIELD_NONE) {
        return RefuseArguments(options, field);
    }
    return Guarded(options, [&](const Request& request, DecodeFacts& facts, Failure& failure) -> std::int32_t {
        Callbacks callbacks{nullptr, sink};
        TextSink textSink;
        OpenSink(textSink, request, WriteThroughCallback, &callbacks);
        const Result result = DrawCallerPixels(ReadPixels(*pixels), textSink, request.settings, facts);
        // DrawCallerPixels is not given the failure, so the side is set here, as Decode does for a
        // bitmap.
        if (result == Result::kFileNotOpened || result == Result::kTextNotWritten) {
            failure.side = result == Result::kFileNotOpened ? HOLVANE_SIDE_BITMAP : HOLVANE_SIDE_TEXT;
            return HOLVANE_CALLBACK_FAILED;
        }
        return ExportedResult(result);
    });
}

HOLVANE_DRAW_API int32_t holvane_draw_pixels_memory(const holvane_pixels* pixels, char** text, size_t* text_length,
                                                    const holvane_draw_options* options) {
    if (text != nullptr) {
        *text = nullptr;
    }
    if (text_length != nullptr) {
        *text_length = 0;
    }
    if (pixels == nullptr || text == nullptr || text_length == nullptr) {
        return RefuseArguments(options);
    }
    if (const std::uint32_t field = CheckPixels(*pixels); field != HOLVANE_FIELD_NONE) {
        return RefuseArguments(options, field);
    }
    return Guarded(options, [&](const Request& request, DecodeFacts& facts, Failure& failure) -> std::int32_t {
        return IntoMemory(text, text_length, request, failure, [&](TextSink& sink) -> std::int32_t {
            const Result result = DrawCallerPixels(ReadPixels(*pixels), sink, request.settings, facts);
            // Reading is the one part here that can run a caller's callback. A failed write is
            // memory running out, and goes back as it is for IntoMemory to name.
            if (result == Result::kFileNotOpened) {
                failure.side = HOLVANE_SIDE_BITMAP;
                return HOLVANE_CALLBACK_FAILED;
            }
            return static_cast<std::int32_t>(result);
        });
    });
}

HOLVANE_DRAW_API const char* holvane_message(int32_t result) { return holvane_result_message(result); }

HOLVANE_DRAW_API uint32_t holvane_identify(const void* head, size_t length) {
    if (head == nullptr && length > 0) {
        return HOLVANE_FILE_UNKNOWN;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(head);
    // Bytes past the signature's length are ignored, so a whole file may be passed as well as its
    // head.
    return static_cast<std::uint32_t>(IdentifyFile(std::span(bytes, std::min(length, kSignatureBytes))));
}

HOLVANE_DRAW_API const char* holvane_file_format_name(uint32_t file_format) {
    return FileFormatName(static_cast<FileFormat>(file_format));
}

HOLVANE_DRAW_API size_t holvane_describe(const holvane_draw_report* report, char* buffer, size_t size) {
    // Without a buffer there is no room, whatever size the caller gave.
    if (buffer == nullptr) {
        size = 0;
    }
    return DescribeReport(report, buffer, size);
}

}  // extern "C"
