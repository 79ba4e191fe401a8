// The module's one export.
#include "module/bitmap2txt.h"
#include "holvane/bmp2txt.h"
#include "module/module_shell.h"

// Converts one bitmap to text and returns the outcome as an integer code.
extern "C" HOLVANE_API int32_t HOLVANE_CALL Bitmap2Txt(const holvane_char16* bmpPath,
                                                       const holvane_char16* txtPath) {
    // Tested before either path is opened, so a refusal leaves an existing text file untouched.
    if (!holvane::module::IsRegistered()) {
        return HOLVANE_MODULE_REFUSED;
    }
    return holvane::ExportedResult(holvane::ConvertBitmapFile(bmpPath, txtPath));
}
