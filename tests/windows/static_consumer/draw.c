/* A program linked with the static drawing library, alone in its folder: it
 * draws a picture in memory, then draws one again with each of its
 * allocations failing in turn, which the library must give as 6 (its C++
 * runtime throws and catches inside it). Also built as C++ (draw.cpp,
 * own_runtime.cpp). */
#include <holvane/draw.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The allocator of the program's own, which the library's runtime calls
 * too: the allocation `countdown` from now fails (-1: none). */
static long countdown = -1;
static int failed;

static int FailsNow(void) {
    if (countdown == 0) {
        countdown = -1;
        failed = 1;
        return 1;
    }
    if (countdown > 0) {
        countdown--;
    }
    return 0;
}

#ifdef __cplusplus
extern "C" {
#endif
static void *Allocate(size_t size, DWORD flags) {
    return FailsNow() ? NULL : HeapAlloc(GetProcessHeap(), flags, size > 0 ? size : 1);
}
void *malloc(size_t size) { return Allocate(size, 0); }
void *calloc(size_t count, size_t size) {
    return count > 0 && size > (size_t)-1 / count ? NULL : Allocate(count * size, HEAP_ZERO_MEMORY);
}
void *realloc(void *block, size_t size) {
    if (block == NULL) {
        return malloc(size);
    }
    return FailsNow() ? NULL : HeapReAlloc(GetProcessHeap(), 0, block, size > 0 ? size : 1);
}
void free(void *block) {
    if (block != NULL) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}
#ifdef __cplusplus
}
#endif

/* Two pixels, black and white, in one row. */
static const unsigned char picture[62] = {
    'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
    0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0};

static int32_t Draw(char **text, size_t *length, int32_t width) {
    holvane_draw_options options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.flags = HOLVANE_DRAW_ALL_KINDS;
    options.width = width;
    return holvane_draw_memory(picture, sizeof picture, text, length, &options);
}

int main(void) {
    char *text = NULL;
    size_t length = 0;
    long attempt;
    size_t at;
    int32_t result = Draw(&text, &length, 0);
    printf("result %d, text: ", (int)result);
    for (at = 0; at < length; ++at) {
        if (text[at] == '\r' || text[at] == '\n') {
            fputs(text[at] == '\r' ? "\\r" : "\\n", stdout);
        } else {
            putchar(text[at]);
        }
    }
    putchar('\n');
    holvane_free(text);
#ifdef HOLVANE_PROGRAM_RUNTIME
    if (HOLVANE_PROGRAM_RUNTIME() != 0) {
        printf("the program's own runtime failed\n");
        return 1;
    }
    printf("the program's own runtime: an exception thrown and caught\n");
#endif
    for (attempt = 0; attempt < 1000; ++attempt) {
        failed = 0;
        countdown = attempt;
        result = Draw(&text, &length, 300);
        countdown = -1;
        holvane_free(text);
        if (!failed) {
            printf("each of %ld allocations failing: %d\n", attempt, HOLVANE_NO_MEMORY);
            return 0;
        }
        if (result != HOLVANE_NO_MEMORY) {
            printf("allocation %ld failing: result %d, wanted %d\n", attempt, (int)result, HOLVANE_NO_MEMORY);
            return 1;
        }
    }
    printf("more than %ld allocations\n", attempt);
    return 1;
}
