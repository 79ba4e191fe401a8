/* HolvaneBMP2TXT: the results shared by Bitmap2Txt (holvane/bmp2txt.h) and
 * the drawing library (holvane/draw.h), and holvane_result_message, which
 * puts one into words (static inline: no library exports it). This header
 * compiles as C89, C99 and C++. */
#ifndef HOLVANE_RESULTS_H
#define HOLVANE_RESULTS_H

#include <stddef.h>
#include <stdint.h>

/* Results of Bitmap2Txt and of the drawing library (holvane/draw.h). On
 * every result but HOLVANE_TEXT_WRITTEN, Bitmap2Txt's text file is empty, or
 * as it was when the call failed before emptying it (see "Files" in
 * holvane/bmp2txt.h). */
enum {
    /* The text file was written, every byte of it. */
    HOLVANE_TEXT_WRITTEN = 999,
    /* The bitmap has pixels but is of a kind that is not drawn. Bitmap2Txt
     * (and the drawing library by default) draws 8-bit (uncompressed or
     * RLE8) and uncompressed 24-bit bitmaps only; asked for every kind, the
     * drawing library draws all but JPEG- and PNG-compressed ones (and bit
     * counts or compressions that go with no other). */
    HOLVANE_NOT_DRAWN = 234,
    /* The bitmap could not be opened or read: missing, unreadable, not a
     * regular file (a directory, FIFO or device is refused at once), a read
     * error, or a path that is a null pointer or not valid UTF-16. */
    HOLVANE_BITMAP_NOT_OPENED = 1,
    /* Headers or pixel data malformed or truncated, or the file shrank while
     * it was read. */
    HOLVANE_BITMAP_MALFORMED = 2,
    /* The text file could not be opened, written, flushed or closed (a full
     * disk, a FIFO with no reader), or it is the bitmap itself, or its path
     * is a null pointer or not valid UTF-16. */
    HOLVANE_TEXT_NOT_WRITTEN = 3,
    /* The file does not start with "BM". */
    HOLVANE_NOT_A_BMP = 4,
    /* biBitCount is not one of 0, 1, 4, 8, 16, 24, 32. */
    HOLVANE_BAD_BIT_COUNT = 5,
    /* Memory could not be had. */
    HOLVANE_NO_MEMORY = 6,
    /* The host's framework refused the module when it was loaded; nothing is
     * converted and no file is touched. The framework's loader then fails
     * the load; on ELF a host that loads the module with plain dlopen, or
     * links it, cannot be refused the load and gets this result from every
     * call instead. */
    HOLVANE_MODULE_REFUSED = 8,
    /* The drawing library only: a read or write callback of the caller's
     * answered failure (holvane_draw_report says which). */
    HOLVANE_CALLBACK_FAILED = 9,
    /* The drawing library only: a null pointer where one is needed, or a
     * value out of its range (holvane_draw_report names the field). */
    HOLVANE_INVALID_ARGUMENT = 10,
    /* The drawing library only: the text would be larger than the limit
     * asked for (max_text, or max_bytes), so nothing was drawn. */
    HOLVANE_TEXT_TOO_LARGE = 11
};

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define HOLVANE_INLINE static inline
#elif defined(__GNUC__)
#define HOLVANE_INLINE static __inline__
#else
#define HOLVANE_INLINE static
#endif

#if defined(__cplusplus)
#define HOLVANE_CAST(type, value) static_cast<type>(value)
#else
#define HOLVANE_CAST(type, value) ((type)(value))
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#define HOLVANE_NULL nullptr
#else
#define HOLVANE_NULL NULL
#endif

/* A constant English sentence for a result of Bitmap2Txt, and one for any
 * value that is not a result. Never a null pointer. */
HOLVANE_INLINE const char *holvane_result_message(int32_t result) {
    switch (result) {
    case HOLVANE_TEXT_WRITTEN:
        return "The text file was written.";
    case HOLVANE_NOT_DRAWN:
        return "The bitmap is of a kind that is not drawn: Bitmap2Txt draws only 8-bit (uncompressed or "
               "RLE8) and uncompressed 24-bit bitmaps, and the drawing library, asked for every kind, "
               "all but JPEG- and PNG-compressed ones.";
    case HOLVANE_BITMAP_NOT_OPENED:
        return "The bitmap could not be opened or read: it is missing, unreadable or not a regular "
               "file, or its path is not valid.";
    case HOLVANE_BITMAP_MALFORMED:
        return "The bitmap's headers or pixel data are malformed or truncated.";
    case HOLVANE_TEXT_NOT_WRITTEN:
        return "The text file could not be opened or written, or it is the bitmap itself.";
    case HOLVANE_NOT_A_BMP:
        return "The file is not a bitmap: it does not start with \"BM\".";
    case HOLVANE_BAD_BIT_COUNT:
        return "The bitmap's bit count is not one of 0, 1, 4, 8, 16, 24 and 32.";
    case HOLVANE_NO_MEMORY:
        return "Memory ran out.";
    case HOLVANE_MODULE_REFUSED:
        return "The host's framework refused the module when it was loaded, so nothing was converted.";
    case HOLVANE_CALLBACK_FAILED:
        return "A read or write callback answered failure.";
    case HOLVANE_INVALID_ARGUMENT:
        return "An argument is a null pointer, or a value out of its range.";
    case HOLVANE_TEXT_TOO_LARGE:
        return "The text would be larger than the limit asked for, so nothing was drawn.";
    default:
        return "The value is not a result of Bitmap2Txt.";
    }
}

#endif /* HOLVANE_RESULTS_H */
