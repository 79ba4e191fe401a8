// Plain text: each cell the ramp's character for its brightness.
#include <algorithm>
#include <cstring>

#include "convert/emit_formats.h"

namespace holvane {

bool WriteTextCells(Emitter& emitter, const std::uint8_t* fg, std::size_t count) {
    const RampTable& ramp = emitter.ramp;
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kCellsAPiece, count - done);
        // Space is taken for the worst case and the unused end given back, as lengths are known
        // only once written. A full piece of a one-byte ramp asks for 1027 bytes, writes 1024 and
        // returns 3.
        const std::size_t room = piece * emitter.mostCellBytes + kCharacterSlack;
        char* text = TextSpace(*emitter.sink, room);
        if (text == nullptr) {
            return false;
        }
        const std::uint8_t* bgr = fg + 3 * done;
        char* out = text;
        // With every character one byte long, the length lookup and the four-byte copy are not
        // needed, and nothing is written past the cells.
        if (ramp.oneByte) {
            for (std::size_t i = 0; i < piece; ++i, bgr += 3) {
                *out++ = ramp.characters[Brightness(bgr[2], bgr[1], bgr[0])][0];
            }
        } else {
            for (std::size_t i = 0; i < piece; ++i, bgr += 3) {
                const std::uint32_t y = Brightness(bgr[2], bgr[1], bgr[0]);
                std::memcpy(out, ramp.characters[y].data(), 4);  // room for 4 a cell
                out += ramp.lengths[y];
            }
        }
        ReturnTextSpace(*emitter.sink, room - static_cast<std::size_t>(out - text));
        done += piece;
    }
    return true;
}

}  // namespace holvane
