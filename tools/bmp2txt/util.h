// Small pieces of bmp2txt that every platform shares.
#pragma once

#include <string>

#include "host.h"
#include "platform.h"

namespace bmp2txt {

// Failures as outcomes: one the host found, an input's (1, or 6 for want of
// memory) and an output's (3, or 6).
Outcome Failure(int result, Reason reason, SystemError error = 0);
Outcome InputFailure(Reason reason, SystemError error);
Outcome OutputFailure(Reason reason, SystemError error = 0);

// ".BASE.bmp2txt-XXXXXX" for a hidden file beside an output named BASE:
// BASE cut to 200 units at most, on a code point's boundary, so that the
// name is never longer than a file name may be and is still a valid name.
HostString HiddenName(const HostString& base);

}  // namespace bmp2txt
