/* The native drawing library's answers, for the JavaScript tests and the
 * bench: each FILE drawn with holvane_draw_memory and written to standard
 * output as "RESULT LENGTH\n" and LENGTH bytes: the text on success, the
 * library's words for its report otherwise (holvane_describe). With --time, LENGTH bytes of the call's
 * time in milliseconds instead of the text.
 * usage: draw_reference [--invert] [--strict] [--crlf] [--width=N] [--height=N]
 *                       [--max-width=N] [--max-height=N] [--time] FILE... */
#define _POSIX_C_SOURCE 200809L
#include <holvane/draw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static unsigned char *read_whole(const char *name, size_t *length) {
    FILE *file = fopen(name, "rb");
    unsigned char *bytes = NULL;
    size_t size = 0, capacity = 0;
    if (file == NULL) {
        return NULL;
    }
    for (;;) {
        if (size == capacity) {
            unsigned char *grown;
            capacity = capacity ? capacity * 2 : 1 << 16;
            grown = realloc(bytes, capacity);
            if (grown == NULL) {
                break;
            }
            bytes = grown;
        }
        {
            size_t got = fread(bytes + size, 1, capacity - size, file);
            size += got;
            if (got == 0) {
                break;
            }
        }
    }
    fclose(file);
    *length = size;
    return bytes;
}

static int number(const char *argument, const char *name, uint32_t *value) {
    size_t prefix = strlen(name);
    if (strncmp(argument, name, prefix) != 0 || argument[prefix] != '=') {
        return 0;
    }
    *value = (uint32_t)strtoul(argument + prefix + 1, NULL, 10);
    return 1;
}

static double milliseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    holvane_draw_options options;
    holvane_draw_report report;
    int timed = 0, i;
    memset(&options, 0, sizeof options);
    memset(&report, 0, sizeof report);
    options.size = sizeof options;
    options.report = &report;
    report.size = sizeof report;
    options.flags = HOLVANE_DRAW_ALL_KINDS;
    options.line_end = HOLVANE_LINE_END_LF;
    for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--invert") == 0) {
            options.flags |= HOLVANE_DRAW_INVERT;
        } else if (strcmp(argv[i], "--strict") == 0) {
            options.flags &= ~HOLVANE_DRAW_ALL_KINDS;
        } else if (strcmp(argv[i], "--crlf") == 0) {
            options.line_end = HOLVANE_LINE_END_CRLF;
        } else if (strcmp(argv[i], "--time") == 0) {
            timed = 1;
        } else if (!number(argv[i], "--width", &options.width) && !number(argv[i], "--height", &options.height) &&
                   !number(argv[i], "--max-width", &options.max_width) &&
                   !number(argv[i], "--max-height", &options.max_height)) {
            fprintf(stderr, "draw_reference: unknown option %s\n", argv[i]);
            return 64;
        }
    }
    for (; i < argc; ++i) {
        size_t length = 0, text_length = 0;
        char *text = NULL;
        unsigned char *bitmap = read_whole(argv[i], &length);
        double started;
        int32_t result;
        if (bitmap == NULL) {
            fprintf(stderr, "draw_reference: cannot read %s\n", argv[i]);
            return 66;
        }
        started = milliseconds();
        result = holvane_draw_memory(bitmap, length, &text, &text_length, &options);
        if (timed) {
            char figure[32];
            int size = snprintf(figure, sizeof figure, "%.3f", milliseconds() - started);
            printf("%d %d\n%s", (int)result, size, figure);
        } else if (result == HOLVANE_TEXT_WRITTEN) {
            printf("%d %lu\n", (int)result, (unsigned long)text_length);
            fwrite(text, 1, text_length, stdout);
        } else {
            size_t said = holvane_describe(&report, NULL, 0);
            char *words = malloc(said + 1);
            if (words == NULL) {
                return 70;
            }
            holvane_describe(&report, words, said + 1);
            printf("%d %lu\n%s", (int)result, (unsigned long)said, words);
            free(words);
        }
        holvane_free(text);
        free(bitmap);
    }
    return fflush(stdout) == 0 ? 0 : 74;
}
