/* A program that uses the installed library, as a user's program would. */
#include <holvane/bmp2txt.h>

#include <stdio.h>
#include <string.h>

/* ASCII only: widens a char path to UTF-16. */
static void Widen(const char *text, holvane_char16 *wide, size_t room) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < room; ++i) {
        wide[i] = (holvane_char16)(unsigned char)text[i];
    }
    wide[i] = 0;
}

int main(int argc, char **argv) {
    holvane_char16 bitmap[4096];
    holvane_char16 text[4096];
    int32_t result;
    if (argc != 3) {
        fprintf(stderr, "usage: consumer INPUT.bmp OUTPUT.txt\n");
        return 64;
    }
    Widen(argv[1], bitmap, sizeof bitmap / sizeof bitmap[0]);
    Widen(argv[2], text, sizeof text / sizeof text[0]);
    result = Bitmap2Txt(bitmap, text);
    if (result != HOLVANE_TEXT_WRITTEN) {
        fprintf(stderr, "got %d, wanted %d\n", (int)result, HOLVANE_TEXT_WRITTEN);
        return 1;
    }
    return 0;
}
