// The conversion of Bitmap2Txt: from two paths to the text file.
#pragma once

#include "convert/result.h"
#include "holvane/bmp2txt.h"

namespace holvane {

// Opens the bitmap, then the text file (refused when it is the bitmap,
// emptied otherwise), draws the one into the other, and leaves the text
// file empty on any result but kTextWritten (or answers kTextNotWritten
// when it could not be emptied). Throws nothing but the unwinding of a
// thread that is cancelled meanwhile, which is let through.
Result ConvertBitmapFile(const holvane_char16* bmpPath, const holvane_char16* txtPath);

}  // namespace holvane
