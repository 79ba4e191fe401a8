// Where the renderer gets pixel bytes: memory, or a window over the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"

namespace holvane {

// The window a file-backed conversion needs: room for the longest piece the
// renderer asks for at once (a row, or all RLE8 data), and at least 1 MiB.
std::size_t PixelWindowCapacity(const ConversionState& state);

// Bytes [offset, offset + size) of the file, or null when the file does not
// hold them all (it is shorter, it shrank, or a read failed). The pointer is
// good until the next call.
const std::uint8_t* PixelBytes(ConversionState& state, std::uint64_t offset, std::size_t size);

}  // namespace holvane
