/* The public headers compile as C, each on its own too, and the module and
 * the drawing library link from a C program. */
#include "holvane/utf8.h"
#include "holvane/bmp2txt.h"
#include "holvane/draw.h"

#include <stdio.h>
#include <string.h>

/* Returns 1 on a mismatch instead of leaving the program, so main can add the results up and still
   run the checks that follow. */
static int Expect(const char *what, int32_t got, int32_t wanted) {
    if (got != wanted) {
        fprintf(stderr, "%s: got %d, wanted %d\n", what, (int)got, (int)wanted);
        return 1;
    }
    return 0;
}

int main(void) {
    static const holvane_char16 missing[] = {'/', 'n', 'o', '/', 's', 'u', 'c', 'h', '.', 'b', 'm', 'p', 0};
    static const holvane_char16 nowhere[] = {'/', 'n', 'o', '/', 't', 'e', 'x', 't', 0};
    static const unsigned char notBitmap[] = {'P', '6'};
    holvane_draw_report report;
    holvane_draw_options options;
    char *text = HOLVANE_NULL;
    size_t length = 0;
    uint32_t code = 0;
    int failures = 0;
    memset(&options, 0, sizeof options);
    memset(&report, 0, sizeof report);
    /* The size fields are set after both memsets, which would otherwise wipe them. */
    options.size = sizeof options;
    options.report = &report;
    report.size = sizeof report;
    /* Neither directory exists, and the text path's failure is the one expected back. */
    failures += Expect("Bitmap2Txt", Bitmap2Txt(missing, nowhere), HOLVANE_TEXT_NOT_WRITTEN);
    failures += Expect("holvane_draw_memory", holvane_draw_memory(notBitmap, sizeof notBitmap, &text, &length, &options),
                       HOLVANE_NOT_A_BMP);
    /* The draw call must also have filled the report that options points to. */
    failures += Expect("its report", report.result, HOLVANE_NOT_A_BMP);
    holvane_free(text);
    /* Three bytes are consumed: 0x2 << 12 | 0x02 << 6 | 0x2C is 0x20AC. */
    failures += Expect("holvane_utf8_decode of U+20AC", (int32_t)holvane_utf8_decode("\xE2\x82\xAC", 3, &code), 3);
    failures += Expect("its code point", (int32_t)code, 0x20AC);
    return failures == 0 ? 0 : 1;
}
