// Small pieces of bmp2txt that every platform shares.
#pragma once

#include "host.h"

namespace bmp2txt {

// ".BASE.bmp2txt-XXXXXX" for a hidden file beside an output named BASE:
// BASE cut to 200 units at most, on a code point's boundary, so that the
// name is never longer than a file name may be and is still a valid name.
HostString HiddenName(const HostString& base);

}  // namespace bmp2txt
