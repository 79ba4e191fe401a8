// The emitters of each format, behind emitter.h: `count` cells of
// foreground colours `fg` and, where the format shows one, background
// colours `bg` (null: none; for half blocks' last line, the terminal's
// own), blue, green and red each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/emitter.h"

namespace holvane {

bool WriteTextCells(Emitter& emitter, const std::uint8_t* fg, std::size_t count);

bool WriteAnsiCells(Emitter& emitter, const std::uint8_t* fg, const std::uint8_t* bg, std::size_t count);
bool EndAnsiLine(Emitter& emitter);

bool BeginHtml(Emitter& emitter);
bool WriteHtmlCells(Emitter& emitter, const std::uint8_t* fg, const std::uint8_t* bg, std::size_t count);
bool EndHtmlLine(Emitter& emitter);
bool EndHtml(Emitter& emitter);

// Cells written a piece at a time, each piece in space for its most bytes
// and kCharacterSlack more: a character is copied as 4 bytes, however many
// of them it has.
inline constexpr std::size_t kCellsAPiece = 1024;
inline constexpr std::size_t kCharacterSlack = 3;

// U+2580, the upper half block.
inline constexpr char kUpperHalfBlock[3] = {'\xE2', '\x96', '\x80'};

}  // namespace holvane
