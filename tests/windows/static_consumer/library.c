/* A DLL linked with the static drawing library, from C: it draws two
 * pixels, black and white, 300 characters wide (the scaled path), into the
 * caller's buffer. load_library.c loads it. */
#include <holvane/draw.h>
#include <string.h>

static const unsigned char picture[62] = {
    'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
    0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0};

__declspec(dllexport) int32_t consumer_draw(char *out, size_t size) {
    char *text = NULL;
    size_t length = 0;
    holvane_draw_options options;
    int32_t result;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.width = 300;
    options.height = 1;
    result = holvane_draw_memory(picture, sizeof picture, &text, &length, &options);
    if (result == HOLVANE_TEXT_WRITTEN && length < size) {
        memcpy(out, text, length + 1);
    }
    holvane_free(text);
    return result;
}
