/* Draws a bitmap through the drawing library's holvane_draw_fd, with its
 * options from the command line, for the tests and the benchmark:
 *   holvane_draw_file [--all] [--invert] [--width=N] [--height=N]
 *                     [--max-width=N] [--max-height=N] [--address-space=MiB]
 *                     [--format=N] [--depth=N] [--fill] [--blocks] [--ramp=CHARS]
 *                     [--max-text=N] [--peak] BITMAP TEXT|-
 * Prints the result; exits 0 on 999, 1 otherwise. --address-space caps the
 * process's address space (setrlimit RLIMIT_AS) before the drawing; --peak
 * prints the process's peak resident memory ("peak N KiB") at the end. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "holvane/draw.h"

/* Matches the whole name followed by an equals sign: for "--width=80" the first 7 characters
   agree, the sign comes next, and value becomes 80. Without a match value is left alone. Text that
   does not start with a number gives 0. */
static int number(const char *arg, const char *name, unsigned long *value) {
    size_t length = strlen(name);
    if (strncmp(arg, name, length) != 0 || arg[length] != '=') {
        return 0;
    }
    *value = strtoul(arg + length + 1, NULL, 10);
    return 1;
}

int main(int argc, char **argv) {
    holvane_draw_options options;
    unsigned long value = 0;
    unsigned long addressSpace = 0;
    int peak = 0;
    int i = 1;
    int bitmap, text, result;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.line_end = HOLVANE_LINE_END_LF;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--all") == 0) {
            options.flags |= HOLVANE_DRAW_ALL_KINDS;
        } else if (strcmp(argv[i], "--invert") == 0) {
            options.flags |= HOLVANE_DRAW_INVERT;
        } else if (number(argv[i], "--width", &value)) {
            options.width = (uint32_t)value;
        } else if (number(argv[i], "--height", &value)) {
            options.height = (uint32_t)value;
        } else if (number(argv[i], "--max-width", &value)) {
            options.max_width = (uint32_t)value;
        } else if (number(argv[i], "--max-height", &value)) {
            options.max_height = (uint32_t)value;
        } else if (strcmp(argv[i], "--fill") == 0) {
            options.flags |= HOLVANE_DRAW_FILL;
        } else if (strcmp(argv[i], "--blocks") == 0) {
            options.flags |= HOLVANE_DRAW_BLOCKS;
        } else if (number(argv[i], "--format", &value)) {
            options.format = (uint32_t)value;
        } else if (number(argv[i], "--depth", &value)) {
            options.color_depth = (uint32_t)value;
        } else if (strncmp(argv[i], "--ramp=", 7) == 0) {
            options.ramp = argv[i] + 7;
        } else if (number(argv[i], "--max-text", &value)) {
            options.max_text = value;
        } else if (strcmp(argv[i], "--peak") == 0) {
            peak = 1;
        } else if (number(argv[i], "--address-space", &addressSpace)) {
        } else {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 64;
        }
    }
    if (argc - i != 2) {
        fprintf(stderr, "usage: holvane_draw_file [options] BITMAP TEXT|-\n");
        return 64;
    }
    bitmap = open(argv[i], O_RDONLY);
    text = strcmp(argv[i + 1], "-") == 0 ? STDOUT_FILENO : open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (bitmap < 0 || text < 0) {
        perror("open");
        return 2;
    }
    if (addressSpace != 0) {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = (rlim_t)addressSpace << 20;
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            perror("setrlimit");
            return 2;
        }
    }
    result = holvane_draw_fd(bitmap, text, &options);
    if (result != HOLVANE_TEXT_WRITTEN) {
        fprintf(stderr, "%d\n", (int)result);
    }
    if (peak) {
        /* VmHWM: this program's own high-water mark (getrusage's counts the
         * memory of the process it was forked from too). */
        char line[256];
        long kib = -1;
        FILE *status = fopen("/proc/self/status", "r");
        while (status != NULL && fgets(line, sizeof line, status) != NULL) {
            if (strncmp(line, "VmHWM:", 6) == 0) {
                kib = strtol(line + 6, NULL, 10);
            }
        }
        if (status != NULL) {
            fclose(status);
        }
        fprintf(stderr, "peak %ld KiB\n", kib);
    }
    return result == HOLVANE_TEXT_WRITTEN ? 0 : 1;
}
