#include "convert/rle_decoder.h"

namespace holvane {

bool IndexRle(PixelWindow& window, std::uint64_t dataStart, unsigned bitCount, std::size_t width, std::size_t rows,
              RleRowStart* starts, std::uint64_t& dataEnd, Result& failure) {
    const std::uint64_t end = window.source.length;
    // A stream's end is not known: it ends once nothing more can be drawn,
    // or endless padding after the last row would be read for ever.
    const bool stream = end == kUnknownLength;
    std::uint64_t at = dataStart;
    std::size_t x = 0;
    std::size_t y = 0;
    auto done = [&] { return y >= rows || (y + 1 == rows && x == width); };
    auto malformed = [&] {
        failure = Result::kMalformed;
        return false;
    };
    auto startRow = [&] {
        if (y < rows) {
            starts[y] = {at, static_cast<std::uint32_t>(x), 1};
        }
    };
    startRow();
    while (end - at >= 2 && !(stream && done())) {
        const std::uint8_t* command = WindowBytes(window, at, 2, failure);
        if (command == nullptr) {
            return false;
        }
        const std::uint8_t count = command[0];
        const std::uint8_t value = command[1];
        at += 2;
        if (count > 0) {  // encoded run, clipped at the row's end
            if (y >= rows) {
                return malformed();
            }
            x += std::min<std::size_t>(count, width - x);
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
            startRow();
        } else if (value == 1) {  // end of bitmap
            dataEnd = at;
            return true;
        } else if (value == 2) {  // delta
            if (end - at < 2) {
                return malformed();
            }
            const std::uint8_t* move = WindowBytes(window, at, 2, failure);
            if (move == nullptr) {
                return false;
            }
            x += move[0];
            y += move[1];
            at += 2;
            if (x > width || y >= rows) {
                return malformed();
            }
            if (move[1] > 0) {
                startRow();
            }
        } else {  // absolute run, padded to an even length
            const std::size_t length = value;
            const std::size_t bytes = bitCount == 8 ? length : (length + 1) / 2;
            if (y >= rows || end - at < bytes) {
                return malformed();
            }
            x += std::min(length, width - x);
            // A stream that ends here may well lack the pad.
            at = std::min(end, at + bytes + (stream && done() ? 0 : bytes & 1));
        }
    }
    dataEnd = at;
    // Out of data without an end of bitmap: fine only once every row is done.
    return done() ? true : malformed();
}

}  // namespace holvane
