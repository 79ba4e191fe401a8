// What the drawing library's tests share: a corpus of files, each file's
// result and text through Bitmap2Txt, options with a report, and a source
// and sink of callbacks over memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "holvane/draw.h"
#include "support/bmp_writer.h"

namespace holvane::testing {

struct Case {
    std::string name;
    Bytes file;
};

inline void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

// Files of every outcome: drawn (bottom-up, top-down, indexed, RLE, wider
// than a read window), not drawn, truncated, no bitmap, empty.
std::vector<Case> Corpus();

// What Bitmap2Txt makes of `file`: its result and text.
struct Drawn {
    int result;
    std::string text;
};

Drawn ThroughBitmap2Txt(const Bytes& file);

holvane_draw_options OptionsWith(holvane_draw_report* report);
holvane_draw_report EmptyReport();

// One row, black then white: "# " as drawn, " #" inverted.
Bytes BlackWhite();

// A source that answers `most` bytes at a time, and fewer at `shortAt`.
struct ShortReads {
    const Bytes* file;
    std::size_t most;
    std::uint64_t shortAt;
    std::uint64_t furthest;
};

int ReadShort(void* context, uint64_t offset, void* buffer, size_t size, size_t* got);

// A sink that appends to the std::string it is given.
int AppendTo(void* context, const char* bytes, size_t size);

}  // namespace holvane::testing
