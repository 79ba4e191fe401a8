/* Loads library.dll from its own folder and prints what it drew: the
 * result, and the text's first and last characters and its length. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int32_t (*Draw)(char *out, size_t size);

int main(void) {
    static char text[1024];
    HMODULE library = LoadLibraryW(L"library.dll");
    Draw draw;
    int32_t result;
    if (library == NULL) {
        printf("LoadLibraryW: error %lu\n", GetLastError());
        return 1;
    }
    draw = (Draw)(void (*)(void))GetProcAddress(library, "consumer_draw");
    result = draw(text, sizeof text);
    printf("result %d, %u bytes from '%c' to '%c'\n", (int)result, (unsigned)strlen(text), text[0], text[strlen(text) - 3]);
    FreeLibrary(library);
    return 0;
}
