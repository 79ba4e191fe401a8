// What every C entry of the drawing library does around its drawing: the
// options read, the decoder's result with the side that failed, the report
// filled, and nothing thrown across the boundary.
#pragma once

#include <cstdint>

#if defined(__GLIBC__)  // known once a standard header is in
#include <cxxabi.h>
#endif

#include "convert/bitmap_decoder.h"
#include "convert/result.h"
#include "draw/options.h"
#include "holvane/draw.h"

namespace holvane {

// Where a failure came from, beyond the result.
struct Failure {
    std::int32_t side = HOLVANE_SIDE_NONE;
    std::uint32_t systemError = 0;
};

// A report of an older, shorter layout is filled as far as its size says.
void FillReport(const Request& request, std::int32_t result, std::uint32_t invalidField, const DecodeFacts& facts,
                const Failure& failure);

// The decoder's result, with the side of a failure to read or write.
Result Decode(const ByteSource& source, TextSink& sink, const Request& request, DecodeFacts& facts,
              Failure& failure);

// A sink that ends lines as the request asks.
void OpenSink(TextSink& sink, const Request& request, SinkWriter write, void* context, SinkReserver reserve = nullptr);

// Runs `draw` (which fills `facts` and `failure`) behind the C boundary:
// nothing is thrown across it, and the report is filled on every path.
// `invalid` is a field found wrong before the options were read.
template <class Draw>
std::int32_t Guarded(const holvane_draw_options* options, Draw draw, std::uint32_t invalid = HOLVANE_FIELD_NONE) {
    Request request;
    DecodeFacts facts;
    Failure failure;
    std::int32_t result = HOLVANE_INVALID_ARGUMENT;
    std::uint32_t field = HOLVANE_FIELD_NONE;
    try {
        field = ReadOptions(options, request);
        field = invalid != HOLVANE_FIELD_NONE ? invalid : field;
        if (field == HOLVANE_FIELD_NONE) {
            result = draw(request, facts, failure);
        }
#if defined(__GLIBC__)
    } catch (abi::__forced_unwind&) {
        throw;  // a cancelled thread unwinds on
#endif
    } catch (...) {
        result = HOLVANE_NO_MEMORY;
    }
    FillReport(request, result, field, facts, failure);
    return result;
}

}  // namespace holvane
