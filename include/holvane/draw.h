/* HolvaneBMP2TXT's drawing library: a Windows bitmap (BMP) drawn as
 * character art, from memory, from descriptors or handles, or through the
 * caller's own callbacks. It is the decoder that Bitmap2Txt runs.
 *
 * Link with -lholvanedraw (pkg-config holvanedraw; CMake
 * HolvaneBMP2TXT::draw). Define HOLVANE_DRAW_STATIC before including this
 * header when linking the static library on Windows. Every function is
 * safe to call from several threads at once: no state is kept between
 * calls. This header compiles as C89, C99 and C++. */
#ifndef HOLVANE_DRAW_H
#define HOLVANE_DRAW_H

#include <stddef.h>
#include <stdint.h>

#include "holvane/results.h"

#if defined(_WIN32) && !defined(HOLVANE_DRAW_STATIC)
#if defined(HOLVANE_BUILDING_DRAW)
#define HOLVANE_DRAW_API __declspec(dllexport)
#else
#define HOLVANE_DRAW_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define HOLVANE_DRAW_API __attribute__((visibility("default")))
#else
#define HOLVANE_DRAW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Where the bitmap comes from. */

/* A source whose length is not known (a stream): the bitmap is read as far
 * as its headers say it goes, and no further. */
#define HOLVANE_LENGTH_UNKNOWN UINT64_MAX

/* Reads up to `size` bytes at `offset` into `buffer` and sets `*got` to how
 * many arrived: fewer than asked is fine at any offset (the library asks
 * again), 0 means the data ends there. Returns 0 on success; any other
 * value is a failure, and the call answers HOLVANE_CALLBACK_FAILED. Offsets
 * come in any order (a bottom-up picture is read from its end backwards),
 * so a stream of unknown length is spooled as it is read and earlier
 * offsets are served from the spool; reading ends a little past the end the
 * headers give (the pixel rows, or the RLE data's end of bitmap; without
 * one, its last row once done: what follows is then never looked at). */
typedef int (*holvane_read_at)(void *context, uint64_t offset, void *buffer, size_t size, size_t *got);

typedef struct holvane_source {
    uint64_t length; /* bytes, or HOLVANE_LENGTH_UNKNOWN */
    holvane_read_at read_at;
    void *context;
} holvane_source;

/* ---- Where the text goes. */

/* Stores `size` bytes of text, all of them; returns 0 on success, any other
 * value on failure (the call then answers HOLVANE_CALLBACK_FAILED). The
 * text comes in order, in blocks of up to 1 MiB. A malformed bitmap is
 * found so before any text is handed over; a failure to read can still
 * come after some, so keep the text only on HOLVANE_TEXT_WRITTEN. */
typedef int (*holvane_write)(void *context, const char *bytes, size_t size);

typedef struct holvane_sink {
    holvane_write write;
    void *context;
} holvane_sink;

/* ---- Options. A null pointer, or options zeroed but for their size, give
 * byte for byte the text Bitmap2Txt writes on this platform. */

/* Line ends. */
#define HOLVANE_LINE_END_NATIVE 0 /* as Bitmap2Txt: CR LF on Windows, LF elsewhere */
#define HOLVANE_LINE_END_LF 1
#define HOLVANE_LINE_END_CRLF 2

/* Flags. */
#define HOLVANE_DRAW_INVERT 0x1u    /* the ramp reversed, for light text on a dark background */
#define HOLVANE_DRAW_ALL_KINDS 0x2u /* every kind of BMP (1 to 32 bits, RLE4, bit fields, alpha),
                                       not only those Bitmap2Txt draws */

/* The largest width or height of text asked for. */
#define HOLVANE_MAX_TEXT_SIDE 0xFFFFFFu

typedef struct holvane_draw_options {
    size_t size;       /* sizeof(holvane_draw_options); fields past it take their defaults */
    uint32_t flags;    /* HOLVANE_DRAW_* */
    uint32_t line_end; /* HOLVANE_LINE_END_* */
    /* The text's size in characters. 0 and 0: one character per pixel.
     * Given only width, height = max(1, (H * width + W) / (2 * W)) for a
     * picture of W x H pixels (character cells are about twice as tall as
     * wide); given only height, width = max(1, (4 * W * height + H) / (2 * H)).
     * Each character is the mean colour of the pixels it covers. */
    uint32_t width;
    uint32_t height;
    /* Bounds, 0 for none: a width over max_width becomes max_width, and then
     * a height not given is derived from it again as above; then the same
     * for the height. A terminal's width, say, without enlarging a small
     * picture. */
    uint32_t max_width;
    uint32_t max_height;
    /* Filled in when not null, on success and on failure alike: what was
     * found (see holvane_draw_report). */
    struct holvane_draw_report *report;
} holvane_draw_options;

/* ---- What was found. */

/* Which side failed. */
#define HOLVANE_SIDE_NONE 0
#define HOLVANE_SIDE_BITMAP 1
#define HOLVANE_SIDE_TEXT 2

typedef struct holvane_draw_report {
    size_t size;    /* set by the caller: sizeof(holvane_draw_report); a
                       shorter report (of an older header) is filled as far
                       as its size goes, and no byte past it is touched */
    int32_t result; /* the call's result */
    /* For a failure to read or write: which side, and the system's error
     * (errno, or GetLastError on Windows; 0 for a callback's failure, an
     * end of data, or a text refused for being the bitmap's file). */
    int32_t failed_side;
    int32_t system_error;
    /* The headers, once they were read (header_size 0 before): the info
     * header's size, bit count and compression, and the picture's size as
     * stored (a negative height is a top-down picture). */
    uint32_t header_size;
    uint32_t bit_count;
    uint32_t compression;
    int32_t picture_width;
    int32_t picture_height;
    /* The text's size, once it was chosen. */
    uint32_t text_width;
    uint32_t text_height;
    /* The bitmap's first bytes as read (16 at most), so that a file that is
     * not a BMP can be named by its signature. */
    uint32_t head_length;
    unsigned char head[16];
} holvane_draw_report;

/* ---- Drawing. Each returns one of the results of holvane/results.h. */

/* From `source` to `sink`. */
HOLVANE_DRAW_API int32_t holvane_draw(const holvane_source *source, const holvane_sink *sink,
                                      const holvane_draw_options *options);

/* From `length` bytes at `bitmap` into memory: on HOLVANE_TEXT_WRITTEN,
 * `*text` is the text (followed by a 0 byte that `*text_length` does not
 * count), to be freed with holvane_free; on any other result it is null and
 * `*text_length` 0. */
HOLVANE_DRAW_API int32_t holvane_draw_memory(const void *bitmap, size_t length, char **text, size_t *text_length,
                                             const holvane_draw_options *options);

/* Frees what holvane_draw_memory gave; a null pointer is fine. */
HOLVANE_DRAW_API void holvane_free(void *memory);

/* holvane_result_message's sentence, as a function of the library, for
 * callers that cannot use a static inline one (other languages). */
HOLVANE_DRAW_API const char *holvane_message(int32_t result);

#if defined(_WIN32)
/* A HANDLE, without <windows.h>. */
typedef void *holvane_handle;

/* The bitmap read at offsets (a file opened for reading); the text written
 * at the handle's own position (at the end, for one opened to append),
 * never truncated, reopened or closed. A bitmap that is not a disk file is
 * HOLVANE_BITMAP_NOT_OPENED. A text handle of the bitmap's own file (the
 * same handle, or another on that file) is HOLVANE_TEXT_NOT_WRITTEN, before
 * anything is read or written. */
HOLVANE_DRAW_API int32_t holvane_draw_handle(holvane_handle bitmap, holvane_handle text,
                                             const holvane_draw_options *options);
#else
/* The bitmap read with pread (a regular file, or anything that can be read
 * at offsets); the text written at the descriptor's own position (at the
 * end, after O_APPEND), never truncated, reopened or closed. A bitmap that
 * cannot be read at offsets (a pipe) is HOLVANE_BITMAP_NOT_OPENED, with
 * ESPIPE. A text descriptor that is a pipe whose reader has gone is
 * HOLVANE_TEXT_NOT_WRITTEN with EPIPE, and no SIGPIPE is raised; one past
 * the file size limit, with EFBIG and no SIGXFSZ. A text descriptor of the
 * bitmap's own file (the same descriptor, a duplicate, another open of it
 * or of a link to it) is HOLVANE_TEXT_NOT_WRITTEN, before anything is read
 * or written. */
HOLVANE_DRAW_API int32_t holvane_draw_fd(int bitmap, int text, const holvane_draw_options *options);
#endif

#ifdef __cplusplus
}
#endif

#endif /* HOLVANE_DRAW_H */
