/* A program of the MSVC ABI that links HOLVANEBMP2TXT.lib and
 * holvanedraw.lib with lld-link and no Windows SDK or C runtime: it imports
 * only our two DLLs and what it declares of KERNEL32.dll. Converts
 * picture.bmp to picture.txt and prints "Bitmap2Txt: RESULT", then draws a
 * 1x1 black bitmap from memory and prints its text. */
#include <holvane/bmp2txt.h>
#include <holvane/draw.h>

#if defined(__i386__)
#define KERNEL32_CALL __stdcall
#else
#define KERNEL32_CALL
#endif
__declspec(dllimport) void *KERNEL32_CALL GetStdHandle(unsigned long which);
__declspec(dllimport) int KERNEL32_CALL WriteFile(void *file, const void *bytes, unsigned long count,
                                                  unsigned long *written, void *overlapped);
__declspec(dllimport) void KERNEL32_CALL ExitProcess(unsigned int code);

static const unsigned char kBlackPixel[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
                                              0, 0, 1, 0, 0, 0, 1, 0, 24, 0};

void start(void) {
    int32_t result = Bitmap2Txt(L"picture.bmp", L"picture.txt");
    char line[32] = "Bitmap2Txt: ";
    char digits[12];
    unsigned int length = 12, count = 0;
    unsigned long value = result < 0 ? 0ul - (unsigned long)result : (unsigned long)result;
    unsigned long written = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (result < 0) {
        line[length++] = '-';
    }
    while (count > 0) {
        line[length++] = digits[--count];
    }
    line[length++] = '\r';
    line[length++] = '\n';
    WriteFile(GetStdHandle((unsigned long)-11), line, length, &written, 0);
    {
        char *text = 0;
        size_t text_length = 0;
        int32_t drawn = holvane_draw_memory(kBlackPixel, sizeof kBlackPixel, &text, &text_length, 0);
        if (drawn == HOLVANE_TEXT_WRITTEN) {
            WriteFile(GetStdHandle((unsigned long)-11), text, (unsigned long)text_length, &written, 0);
        }
        holvane_free(text);
        ExitProcess(result == HOLVANE_TEXT_WRITTEN && drawn == HOLVANE_TEXT_WRITTEN ? 0u : 1u);
    }
}
