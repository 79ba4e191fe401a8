#include "convert/bitmap_loader.h"

#include <algorithm>
#include <array>

#include "convert/bitmap_parser.h"
#include "convert/bmp_records.h"

namespace holvane {
namespace {

constexpr std::size_t kSmallestWindow = 16;

std::size_t WindowCapacity(const BitmapHeaders& headers, std::uint64_t length, std::size_t requested) {
    const std::uint64_t available = length > headers.pixelRows ? length - headers.pixelRows : 0;
    const std::uint64_t capacity = std::max(requested == 0 ? kDefaultWindowBytes : requested, kSmallestWindow);
    return static_cast<std::size_t>(std::min(capacity, std::max<std::uint64_t>(available, 1)));
}

void NoteHeaders(const BitmapHeaders& headers, DecodeFacts& facts) {
    const BITMAPINFOHEADER& info = headers.infoHeader;
    facts.headersRead = true;
    facts.headerSize = info.biSize;
    facts.bitCount = info.biBitCount;
    facts.compression = info.biCompression;
    facts.pictureWidth = info.biWidth;
    facts.pictureHeight = info.biHeight;
}

// The longest signature a caller may want to name a file by.
constexpr std::size_t kSignatureBytes = 16;

// How much of a stream's start its headers need: all before the pixels
// (bfOffBits, when it lies past the info header), else room for bit-field
// masks and the largest colour table.
std::size_t HeadBeforePixels(std::span<const std::uint8_t> start, std::size_t most) {
    const std::uint64_t headerEnd = kFileHeaderSize + static_cast<std::uint64_t>(ReadU32(start, kFileHeaderSize));
    const std::uint64_t offBits = ReadU32(start, 10);
    const std::uint64_t wanted = offBits >= headerEnd ? offBits : headerEnd + 16 + 1024;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(wanted, start.size(), most));
}

// A file's first bytes in one read. A stream's in stages: the signature,
// the file header with the info header's size, then what comes before the
// pixels. So a stream that is no bitmap fails after two bytes, and no
// stream is read past its headers here, nor waited on for bytes a small
// bitmap does not have.
ReadOutcome ReadHead(const ByteSource& source, std::span<std::uint8_t> head, std::size_t& got) {
    got = 0;
    if (source.length != kUnknownLength) {
        return ReadFully(source, 0, head.first(static_cast<std::size_t>(std::min<std::uint64_t>(source.length, head.size()))), got);
    }
    auto readTo = [&](std::size_t end) {
        std::size_t more = 0;
        const ReadOutcome outcome = ReadFully(source, got, head.subspan(got, end - got), more);
        got += more;
        return outcome;
    };
    ReadOutcome outcome = readTo(2);
    if (outcome != ReadOutcome::kComplete) {
        return outcome;
    }
    if (ReadU16(head, 0) != kBmpSignature) {
        // What has come of a signature (a PNG's, a GIF's) in one more read,
        // so that the caller can name it; never a wait for more.
        std::size_t more = 0;
        const bool read = source.readAt(source.context, got, head.subspan(got, kSignatureBytes - got), more);
        got += std::min(more, kSignatureBytes - got);
        return read ? ReadOutcome::kComplete : ReadOutcome::kFailed;
    }
    outcome = readTo(kFileHeaderSize + 4);
    if (outcome != ReadOutcome::kComplete) {
        return outcome;
    }
    return readTo(HeadBeforePixels(head.first(got), head.size()));
}

}  // namespace

LoadStatus ReadBitmapFile(const ByteSource& source, ConversionState& state, std::size_t windowBytes,
                          DecodeFacts* facts, bool allKinds) {
    // The headers first, so that a file that is no bitmap costs no buffer.
    std::array<std::uint8_t, kHeadBytes> head;
    std::size_t got = 0;
    if (ReadHead(source, head, got) == ReadOutcome::kFailed) {
        return Result::kFileNotOpened;
    }
    if (facts != nullptr) {
        facts->headLength = std::min(got, facts->head.size());
        std::copy_n(head.begin(), facts->headLength, facts->head.begin());
    }
    BitmapHeaders headers;
    const LoadStatus status = ParseBitmapHeaders(std::span(head).first(got), source.length, headers, allKinds);
    if (facts != nullptr && (status == Result::kLoaded || status == Result::kUnsupportedBitCount)) {
        NoteHeaders(headers, *facts);
    }
    if (status != Result::kLoaded) {
        return status;
    }
    PixelWindow window;
    if (!OpenPixelWindow(window, source, WindowCapacity(headers, source.length, windowBytes))) {
        return Result::kNoMemory;
    }
    static_cast<BitmapHeaders&>(state) = headers;
    state.pixelBuffer = std::move(window);
    return Result::kLoaded;
}

}  // namespace holvane
