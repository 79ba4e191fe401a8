/* The native drawing library's answers, for the JavaScript tests and the
 * bench: each FILE drawn with holvane_draw_memory and written to standard
 * output as "RESULT LENGTH\n" and LENGTH bytes: the text on success, the
 * library's words for its report otherwise (holvane_describe). With --time,
 * LENGTH bytes of the call's time in milliseconds instead of the text. With
 * --pixels, each FILE is raw pixels drawn with holvane_draw_pixels_memory:
 * H rows of W pixels in FORMAT (L, LA, RGB, RGBA, BGR or BGRA), STRIDE bytes apart
 * (negative: the top row is the file's last).
 * usage: draw_reference [--invert] [--strict] [--crlf] [--fill] [--blocks]
 *                       [--width=N] [--height=N] [--max-width=N] [--max-height=N]
 *                       [--format=N] [--color-depth=N] [--ramp=CHARACTERS]
 *                       [--max-text=N] [--max-bytes=N]
 *                       [--pixels=W,H,FORMAT,STRIDE] [--time] FILE... */
#define _POSIX_C_SOURCE 200809L
#include <holvane/draw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Reads until fread gives nothing, without asking for the file's size first. The caller owns the
   returned buffer and releases it with free; NULL means that the file could not be opened or no
   memory was had at all. */
static unsigned char *read_whole(const char *name, size_t *length) {
    FILE *file = fopen(name, "rb");
    unsigned char *bytes = NULL;
    size_t size = 0, capacity = 0;
    if (file == NULL) {
        return NULL;
    }
    for (;;) {
        /* True on the first pass too, so room is made before anything is read. An empty file
           therefore gives a buffer and length 0, which main can tell from a file it can't open. */
        if (size == capacity) {
            unsigned char *grown;
            /* 65,536 bytes at first, then 131,072 and so on; doubling keeps the number of copies
               small for large pictures. */
            capacity = capacity ? capacity * 2 : 1 << 16;
            grown = realloc(bytes, capacity);
            /* The result goes through grown because realloc leaves the old block allocated when it
               fails, and assigning straight to bytes would lose it. */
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

/* Returns 1 if the argument is this option and stores its value, otherwise 0 with *value
   untouched. The "=" must follow the name directly: for "--width=80" the prefix is 7, argument[7]
   is "=" and the digits start at index 8. */
static int number(const char *argument, const char *name, uint32_t *value) {
    size_t prefix = strlen(name);
    if (strncmp(argument, name, prefix) != 0 || argument[prefix] != '=') {
        return 0;
    }
    *value = (uint32_t)strtoul(argument + prefix + 1, NULL, 10);
    return 1;
}

/* Works as number does, but in 64 bits, so a byte limit of 4 GiB or more arrives whole. */
static int wide_number(const char *argument, const char *name, uint64_t *value) {
    size_t prefix = strlen(name);
    if (strncmp(argument, name, prefix) != 0 || argument[prefix] != '=') {
        return 0;
    }
    *value = (uint64_t)strtoull(argument + prefix + 1, NULL, 10);
    return 1;
}

/* Only the difference between two calls means anything. The monotonic clock is used because a
   change to the system's date would distort a time taken from the ordinary one. */
static double milliseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    holvane_draw_options options;
    holvane_draw_report report;
    holvane_pixels pixels;
    int timed = 0, from_pixels = 0, i;
    long stride = 0;
    memset(&options, 0, sizeof options);
    memset(&report, 0, sizeof report);
    options.size = sizeof options;
    options.report = &report;
    report.size = sizeof report;
    options.flags = HOLVANE_DRAW_ALL_KINDS;
    options.line_end = HOLVANE_LINE_END_LF;
    memset(&pixels, 0, sizeof pixels);
    pixels.size = sizeof pixels;
    /* Stops at the first argument that doesn't begin with "--" and leaves i there for the file
       loop. Options must therefore come before the files, and they apply to all of them. */
    for (i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--invert") == 0) {
            options.flags |= HOLVANE_DRAW_INVERT;
        } else if (strcmp(argv[i], "--strict") == 0) {
            options.flags &= ~HOLVANE_DRAW_ALL_KINDS;
        } else if (strcmp(argv[i], "--crlf") == 0) {
            options.line_end = HOLVANE_LINE_END_CRLF;
        } else if (strcmp(argv[i], "--fill") == 0) {
            options.flags |= HOLVANE_DRAW_FILL;
        } else if (strcmp(argv[i], "--blocks") == 0) {
            options.flags |= HOLVANE_DRAW_BLOCKS;
        } else if (strcmp(argv[i], "--time") == 0) {
            timed = 1;
        } else if (strncmp(argv[i], "--ramp=", 7) == 0) {
            /* Points into argv, which lasts as long as the program, so nothing has to be copied or
               freed. */
            options.ramp = argv[i] + 7;
        } else if (strncmp(argv[i], "--pixels=", 9) == 0) {
            static const char *const names[] = {"L", "LA", "RGB", "RGBA", "BGR", "BGRA"};
            static const uint32_t formats[] = {HOLVANE_PIXELS_GRAY, HOLVANE_PIXELS_GRAY_ALPHA, HOLVANE_PIXELS_RGB,
                                               HOLVANE_PIXELS_RGBA, HOLVANE_PIXELS_BGR, HOLVANE_PIXELS_BGRA};
            unsigned width, height, k;
            char name[8];
            /* At most seven letters are taken, which with the terminator fill name. All four
               fields must be read, or the option is refused. */
            if (sscanf(argv[i] + 9, "%u,%u,%7[A-Z],%ld", &width, &height, name, &stride) != 4) {
                fprintf(stderr, "draw_reference: --pixels=W,H,FORMAT,STRIDE, not %s\n", argv[i] + 9);
                return 64;
            }
            pixels.width = width;
            pixels.height = height;
            /* The loop only searches: k ends at the matching name's index, or at 6 for an unknown
               one, which passes format 0 on for the library to judge. */
            for (k = 0; k < 6 && strcmp(name, names[k]) != 0; ++k) {
            }
            pixels.format = k < 6 ? formats[k] : 0;
            pixels.stride = (ptrdiff_t)stride;
            from_pixels = 1;
        } else if (!number(argv[i], "--width", &options.width) && !number(argv[i], "--height", &options.height) &&
                   !number(argv[i], "--max-width", &options.max_width) &&
                   !number(argv[i], "--max-height", &options.max_height) &&
                   !number(argv[i], "--format", &options.format) &&
                   !number(argv[i], "--color-depth", &options.color_depth) &&
                   !wide_number(argv[i], "--max-text", &options.max_text) &&
                   !wide_number(argv[i], "--max-bytes", &options.max_bytes)) {
            /* Reached only when every parser in the condition returned 0. The first one to accept
               the argument ends the chain, having already stored the value. */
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
        if (from_pixels) {
            /* With a negative stride, data has to point at the top row, which lies last in the
               file. For 3 rows at stride -8 that is 2 * 8 = 16, and the rows are then found at 16,
               8 and 0. The height test keeps 0 - 1 from wrapping round to a huge number. */
            size_t top = stride < 0 && pixels.height > 0 ? (size_t)(pixels.height - 1) * (size_t)-stride : 0;
            pixels.data = bitmap + top;
            result = holvane_draw_pixels_memory(&pixels, &text, &text_length, &options);
        } else {
            result = holvane_draw_memory(bitmap, length, &text, &text_length, &options);
        }
        if (timed) {
            char figure[32];
            /* The clock is read before anything is printed and was started after the file was
               read, so the figure covers the drawing alone. size is the length that the header
               line announces. */
            int size = snprintf(figure, sizeof figure, "%.3f", milliseconds() - started);
            printf("%d %d\n%s", (int)result, size, figure);
        } else if (result == HOLVANE_TEXT_WRITTEN) {
            printf("%d %lu\n", (int)result, (unsigned long)text_length);
            fwrite(text, 1, text_length, stdout);
        } else {
            /* The first call, without a buffer, only measures. The second gets one byte more for
               the terminator, which is not part of the announced length. */
            size_t said = holvane_describe(&report, NULL, 0);
            char *words = malloc(said + 1);
            if (words == NULL) {
                return 70;
            }
            holvane_describe(&report, words, said + 1);
            printf("%d %lu\n%s", (int)result, (unsigned long)said, words);
            free(words);
        }
        /* The text came from the library and goes back through holvane_free, while the bitmap came
           from realloc and goes to free. */
        holvane_free(text);
        free(bitmap);
    }
    /* Output may still be buffered here, so a write error can first show in this flush; it must
       not end as success. */
    return fflush(stdout) == 0 ? 0 : 74;
}
