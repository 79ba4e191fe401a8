/*
 * Asks a source again for the bytes still lacking until a span is full, the data ends or a read
 * fails.
 */
#include "convert/byte_source.h"

namespace holvane {

ReadOutcome ReadFully(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    got = 0;
    // An empty span completes without a read.
    while (got < into.size()) {
        std::size_t arrived = 0;
        if (!source.readAt(source.context, offset + got, into.subspan(got), arrived)) {
            return ReadOutcome::kFailed;
        }
        if (arrived == 0) {
            return ReadOutcome::kEnded;
        }
        got += arrived;
    }
    return ReadOutcome::kComplete;
}

}  // namespace holvane
