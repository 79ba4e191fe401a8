// ANSI: a cell's character after an SGR escape for its colour, written only
// where the colour differs from the cell's before it on the line; ESC[0m
// before every line end, and no other escape.
#include <algorithm>
#include <array>
#include <cstring>

#include "convert/emit_formats.h"
#include "convert/xterm_colours.h"

namespace holvane {
namespace {

// "0;" to "255;", each as up to 4 bytes with its length.
struct Decimal {
    std::array<char, 4> text;
    std::uint8_t length;
};
constexpr std::array<Decimal, 256> MakeDecimals() {
    std::array<Decimal, 256> decimals{};
    for (unsigned v = 0; v < 256; ++v) {
        Decimal& d = decimals[v];
        if (v >= 100) {
            d.text[d.length++] = static_cast<char>('0' + v / 100);
        }
        if (v >= 10) {
            d.text[d.length++] = static_cast<char>('0' + v / 10 % 10);
        }
        d.text[d.length++] = static_cast<char>('0' + v % 10);
        d.text[d.length++] = ';';
    }
    return decimals;
}
constexpr std::array<Decimal, 256> kDecimals = MakeDecimals();

// A number and a ';' after it (the caller drops a last one).
inline char* PutNumber(char* out, unsigned value) {
    std::memcpy(out, kDecimals[value].text.data(), 4);
    return out + kDecimals[value].length;
}

inline char* Put(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}

// A colour as the escape names it, in 32 bits: 24-bit colour, or a palette
// entry; bit 31 marks it as given.
inline std::uint32_t ColourCode(const std::uint8_t* bgr, unsigned depth) {
    if (depth == 24) {
        return 0x80000000u | std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
    }
    const std::uint8_t entry = depth == 8 ? NearestXterm256(bgr[2], bgr[1], bgr[0]) : NearestXterm16(bgr[2], bgr[1], bgr[0]);
    return 0x80000000u | entry;
}

// "38;2;R;G;B;", "38;5;N;" or "31;" (`base` 30 for the foreground, 40 for
// the background).
char* PutColour(char* out, std::uint32_t code, unsigned depth, unsigned base) {
    if (depth == 24) {
        out = PutNumber(out, base + 8);
        out = Put(out, "2;", 2);
        out = PutNumber(out, code >> 16 & 0xFF);
        out = PutNumber(out, code >> 8 & 0xFF);
        return PutNumber(out, code & 0xFF);
    }
    const unsigned entry = code & 0xFF;
    if (depth == 8) {
        out = PutNumber(out, base + 8);
        out = Put(out, "5;", 2);
        return PutNumber(out, entry);
    }
    return PutNumber(out, entry < 8 ? base + entry : base + 60 + entry - 8);
}

}  // namespace

bool WriteAnsiCells(Emitter& emitter, const std::uint8_t* fg, const std::uint8_t* bg, std::size_t count) {
    const unsigned depth = emitter.depth;
    const RampTable& ramp = emitter.ramp;
    // Half blocks' last line leaves the terminal's own background below.
    constexpr std::uint32_t kDefaultBackground = 0x40000000u;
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
            const std::uint32_t back = bg != nullptr ? ColourCode(bg + 3 * i, depth)
                                                     : emitter.blocks ? kDefaultBackground : 0;
            const std::uint64_t colours = std::uint64_t{back} << 32 | ColourCode(front, depth);
            if (colours != emitter.last) {
                emitter.last = colours;
                out = Put(out, "\x1b[", 2);
                out = PutColour(out, static_cast<std::uint32_t>(colours), depth, 30);
                if (back == kDefaultBackground) {
                    out = Put(out, "49;", 3);
                } else if (back != 0) {
                    out = PutColour(out, back, depth, 40);
                }
                out[-1] = 'm';  // in place of the last ';'
            }
            if (emitter.blocks) {
                out = Put(out, kUpperHalfBlock, sizeof kUpperHalfBlock);
            } else {
                const std::uint32_t y = Brightness(front[2], front[1], front[0]);
                std::memcpy(out, ramp.characters[y].data(), 4);
                out += ramp.lengths[y];
            }
        }
        ReturnTextSpace(*emitter.sink, room - static_cast<std::size_t>(out - text));
        done += piece;
    }
    return true;
}

bool EndAnsiLine(Emitter& emitter) {
    emitter.last = kNoColour;
    char* text = TextSpace(*emitter.sink, 4);
    if (text == nullptr) {
        return false;
    }
    std::memcpy(text, "\x1b[0m", 4);
    return true;
}

}  // namespace holvane
