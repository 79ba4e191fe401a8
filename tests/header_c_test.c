/* The public header compiles as C, and the module links from a C program. */
#include "holvane/bmp2txt.h"

#include <stdio.h>

int main(void) {
    static const holvane_char16 missing[] = {'/', 'n', 'o', '/', 's', 'u', 'c', 'h', '.', 'b', 'm', 'p', 0};
    static const holvane_char16 nowhere[] = {'/', 'n', 'o', '/', 't', 'e', 'x', 't', 0};
    const int32_t result = Bitmap2Txt(missing, nowhere);
    if (result != HOLVANE_TEXT_NOT_WRITTEN) {
        fprintf(stderr, "got %d, wanted %d\n", (int)result, HOLVANE_TEXT_NOT_WRITTEN);
        return 1;
    }
    return 0;
}
