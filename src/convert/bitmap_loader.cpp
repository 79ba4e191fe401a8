#include "convert/bitmap_loader.h"

#include <algorithm>
#include <array>

#include "convert/bitmap_parser.h"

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

}  // namespace

LoadStatus ReadBitmapFile(const ByteSource& source, ConversionState& state, std::size_t windowBytes,
                          DecodeFacts* facts, bool allKinds) {
    // The headers first, so that a file that is no bitmap costs no buffer.
    std::array<std::uint8_t, kHeadBytes> head;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(source.length, head.size()));
    std::size_t got = 0;
    if (ReadFully(source, 0, std::span(head).first(wanted), got) == ReadOutcome::kFailed) {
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
