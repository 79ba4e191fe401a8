#include "convert/bitmap_loader.h"

#include <algorithm>
#include <array>

#include "convert/bitmap_parser.h"
#include "convert/bmp_records.h"
#include "convert/file_format.h"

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

// A file's first bytes in one read. A stream's in stages, each no further
// than the headers read so far say the bitmap goes: the signature, the
// file header with the info header's size, the info header, then the
// colour table. So a stream that is no bitmap fails after two bytes, and
// a small bitmap on a pipe held open is never waited on for bytes it does
// not have. `length` is what the parser should take the file's length to
// be: a stream's is found only where the headers need it.
ReadOutcome ReadHead(const ByteSource& source, std::span<std::uint8_t> head, std::size_t& got, bool allKinds,
                     std::uint64_t& length) {
    got = 0;
    length = source.length;
    if (source.length != kUnknownLength) {
        return ReadFully(source, 0, head.first(static_cast<std::size_t>(std::min<std::uint64_t>(source.length, head.size()))), got);
    }
    auto readTo = [&](std::uint64_t end) {
        const auto to = static_cast<std::size_t>(std::clamp<std::uint64_t>(end, got, head.size()));
        std::size_t more = 0;
        const ReadOutcome outcome = ReadFully(source, got, head.subspan(got, to - got), more);
        got += more;
        if (outcome == ReadOutcome::kEnded) {
            length = got;
        }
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
    outcome = readTo(kFileHeaderSize + std::uint64_t{ReadU32(head, kFileHeaderSize)});
    HeadLayout layout;
    if (outcome != ReadOutcome::kComplete || !LayOutHead(head.first(got), allKinds, layout)) {
        return outcome;  // the parser says what is wrong
    }
    // A file's rows start at bfOffBits when it lies past the masks and
    // within the file, else after the colour table: a stream finds out
    // whether it holds that offset by reading its first byte.
    const std::uint64_t offBits = ReadU32(head, 10);
    if (offBits < layout.tableStart) {
        return readTo(layout.rowsAfterTable);
    }
    outcome = readTo(std::min(offBits, layout.rowsAfterTable));
    if (outcome != ReadOutcome::kComplete || offBits < got) {
        return outcome;
    }
    std::uint8_t first = 0;
    std::size_t probed = 0;
    outcome = ReadFully(source, offBits, std::span(&first, 1), probed);
    if (outcome == ReadOutcome::kEnded) {
        length = offBits;  // no byte there: for the parser, a file that ends before it
        return readTo(layout.rowsAfterTable);
    }
    return outcome;
}

}  // namespace

LoadStatus ReadBitmapFile(const ByteSource& source, ConversionState& state, std::size_t windowBytes,
                          DecodeFacts* facts, bool allKinds) {
    // The headers first, so that a file that is no bitmap costs no buffer.
    std::array<std::uint8_t, kHeadBytes> head;
    std::size_t got = 0;
    std::uint64_t length = 0;
    if (ReadHead(source, head, got, allKinds, length) == ReadOutcome::kFailed) {
        return Result::kFileNotOpened;
    }
    if (facts != nullptr) {
        facts->headRead = true;
        facts->headLength = std::min(got, facts->head.size());
        std::copy_n(head.begin(), facts->headLength, facts->head.begin());
    }
    BitmapHeaders headers;
    const LoadStatus status = ParseBitmapHeaders(std::span(head).first(got), length, headers, allKinds);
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
