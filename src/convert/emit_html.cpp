// HTML: a <pre> whose runs of one colour on a line are one span, with the
// exact colour whatever the depth; the characters escaped.
#include <algorithm>
#include <array>
#include <cstring>

#include "convert/emit_formats.h"

namespace holvane {
namespace {

inline char* Put(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}

constexpr char kHex[] = "0123456789abcdef";

// Pixels are stored blue first, so the channels are read backwards to print red first: the bytes
// 0, 128, 255 give #ff8000.
char* PutHex(char* out, const std::uint8_t* bgr) {
    *out++ = '#';
    for (int channel = 2; channel >= 0; --channel) {
        *out++ = kHex[bgr[channel] >> 4];
        *out++ = kHex[bgr[channel] & 15];
    }
    return out;
}

// Bit 24 marks a colour as given and makes the value 25 bits wide. A background shifted up by 25
// therefore never overlaps the foreground, and a black background (0x1000000) stays distinct from
// none (0).
inline std::uint64_t Colour(const std::uint8_t* bgr) {
    return 0x1000000u | std::uint64_t{bgr[2]} << 16 | std::uint64_t{bgr[1]} << 8 | bgr[0];
}

char* PutCharacter(char* out, const RampTable& ramp, std::uint32_t y) {
    const char* character = ramp.characters[y].data();
    // Only a one-byte character can need escaping. The longest escape is five bytes, which
    // MostBytes allows for in every HTML cell.
    if (ramp.lengths[y] == 1) {
        switch (character[0]) {
            case '&': return Put(out, "&amp;", 5);
            case '<': return Put(out, "&lt;", 4);
            case '>': return Put(out, "&gt;", 4);
            default: break;
        }
    }
    // Four bytes are copied whatever the length, but the position moves on by the real length, so
    // the next write covers the excess; after the last cell it falls in the slack.
    std::memcpy(out, character, 4);
    return out + ramp.lengths[y];
}

bool PutText(Emitter& emitter, const char* text, std::size_t length) {
    char* space = TextSpace(*emitter.sink, length);
    if (space != nullptr) {
        std::memcpy(space, text, length);
    }
    return space != nullptr;
}

}  // namespace

bool BeginHtml(Emitter& emitter) { return PutText(emitter, "<pre>", 5); }

bool WriteHtmlCells(Emitter& emitter, const std::uint8_t* fg, const std::uint8_t* bg, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kCellsAPiece, count - done);
        const std::size_t room = piece * emitter.mostCellBytes + kCharacterSlack;
        char* text = TextSpace(*emitter.sink, room);
        if (text == nullptr) {
            return false;
        }
        char* out = text;
        for (std::size_t i = done; i < done + piece; ++i) {
            const std::uint8_t* front = fg + 3 * i;
            const std::uint64_t colours = Colour(front) | (bg != nullptr ? Colour(bg + 3 * i) << 25 : 0);
            // The colour and the open flag live in the emitter, so a span left open by the
            // previous piece or call on this line carries on. Three equal neighbours cost one
            // opening tag.
            if (colours != emitter.last) {
                if (emitter.inSpan) {
                    out = Put(out, "</span>", 7);
                }
                emitter.last = colours;
                emitter.inSpan = true;
                out = Put(out, "<span style=\"color:", 19);
                out = PutHex(out, front);
                if (bg != nullptr) {
                    out = Put(out, ";background-color:", 18);
                    out = PutHex(out, bg + 3 * i);
                }
                out = Put(out, "\">", 2);
            }
            if (emitter.blocks) {
                out = Put(out, kUpperHalfBlock, sizeof kUpperHalfBlock);
            } else {
                out = PutCharacter(out, emitter.ramp, Brightness(front[2], front[1], front[0]));
            }
        }
        ReturnTextSpace(*emitter.sink, room - static_cast<std::size_t>(out - text));
        done += piece;
    }
    return true;
}

bool EndHtmlLine(Emitter& emitter) {
    // Forgetting the colour makes the next line open its own span even when it starts with the
    // same colour; otherwise its first cells would stand outside any span, as this one is closed
    // below.
    emitter.last = kNoColour;
    if (!emitter.inSpan) {
        return true;
    }
    emitter.inSpan = false;
    return PutText(emitter, "</span>", 7);
}

bool EndHtml(Emitter& emitter) { return PutText(emitter, "</pre>", 6); }

}  // namespace holvane
