/* libspng's decode of a PNG alone, row by row to nothing, in the PNG's own
 * sample format (as bmp2txt has it decoded): the benchmark's yardstick for
 * bmp2txt drawing the same file. usage: spng_decode FILE.png */
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    FILE *file = argc > 1 ? fopen(argv[1], "rb") : NULL;
    spng_ctx *context = spng_ctx_new(0);
    struct spng_ihdr header;
    size_t size = 0;
    unsigned char *row;
    int error;
    if (file == NULL || context == NULL || spng_set_png_file(context, file) != 0 ||
        spng_get_ihdr(context, &header) != 0 || spng_decoded_image_size(context, SPNG_FMT_PNG, &size) != 0) {
        fprintf(stderr, "spng_decode: cannot read %s\n", argc > 1 ? argv[1] : "(no file)");
        return 1;
    }
    row = malloc(size / header.height);
    if (row == NULL || spng_decode_image(context, NULL, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != 0) {
        return 1;
    }
    do {
        error = spng_decode_row(context, row, size / header.height);
    } while (error == 0);
    free(row);
    spng_ctx_free(context);
    fclose(file);
    return error == SPNG_EOI ? 0 : 1;
}
