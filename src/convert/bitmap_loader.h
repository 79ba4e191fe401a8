// Loading a bitmap, from a file or from memory, into the conversion state.
#pragma once

#include <cstdint>
#include <span>

#include "convert/conversion_state.h"
#include "platform/paths.h"

namespace holvane {

// Returns kLoaded with the whole state filled, or the first failure:
// kFileNotOpened, kNotBmp, kMalformed, kUnsupportedBitCount, kNoBuffer.
// On kFileNotOpened the state is untouched.
LoadStatus ReadBitmapFile(const platform::NativePath& path, ConversionState& state);

// The same from bytes already in memory (tests, fuzzing); they are copied.
// The bitmap's pixel bytes are then read through PixelBytes().
LoadStatus LoadBitmapFromMemory(std::span<const std::uint8_t> file, ConversionState& state);

}  // namespace holvane
