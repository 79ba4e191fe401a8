// One conversion: its input opened (a stream spooled as the library reads
// it), its output prepared, the drawing library called on them, and the
// output committed. Written once for every platform.
#pragma once

#include "holvane/draw.h"
#include "host.h"
#include "platform.h"

namespace bmp2txt {

// Where texts for standard output go when several conversions share it: a
// sink, and where it notes why it failed.
struct SharedOutput {
    holvane_sink sink;
    const platform::SystemError* error;
};

// Converts one job as `drawing` says; a text for standard output goes to
// `shared` when given, else straight to standard output.
Outcome Convert(const Job& job, const Drawing& drawing, const SharedOutput* shared);

// The second operand of `bmp2txt IN OUT`, looked at without changing it:
// result 1 (missing) or 4 (a regular file that is no BMP) with a reason, else 999.
Outcome ProbeInput(const HostString& input);

}  // namespace bmp2txt
