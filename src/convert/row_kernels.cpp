#include "convert/row_kernels.h"

#include "convert/character_ramp.h"

namespace holvane {

IndexCharacters CharactersForPalette(const LOGPALETTE& palette) {
    IndexCharacters characters;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const PALETTEENTRY& entry = palette.palPalEntry[index];
        characters[index] = CharacterForColour(entry.peRed, entry.peGreen, entry.peBlue);
    }
    return characters;
}

void DrawBgrPixels(const std::uint8_t* pixels, std::size_t count, char* text) {
    for (std::size_t x = 0; x < count; ++x, pixels += 3) {
        text[x] = CharacterForColour(pixels[2], pixels[1], pixels[0]);
    }
}

void DrawIndexedPixels(const std::uint8_t* pixels, std::size_t count, const IndexCharacters& characters,
                       char* text) {
    for (std::size_t x = 0; x < count; ++x) {
        text[x] = characters[pixels[x]];
    }
}

}  // namespace holvane
