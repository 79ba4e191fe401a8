/* HolvaneBMP2TXT's drawing library: a Windows bitmap (BMP), or pixels of
 * the caller's, drawn as character art (plain text, ANSI colour or HTML),
 * from memory, from descriptors or handles, or through the caller's own
 * callbacks. It is the decoder that Bitmap2Txt runs.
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
 * value is a failure, and the call answers HOLVANE_CALLBACK_FAILED.
 *
 * Offsets may go back (a bottom-up picture is read from its end
 * backwards), so a stream of unknown length keeps what it has handed over
 * until it is told it may let it go: a call with `size` 0 reads nothing
 * and says that no byte before `offset` will be asked for again (a
 * top-down picture, and an RLE one that is top-down or scaled to at most
 * half as many characters (half blocks: dots) as it has rows, say so as
 * they go; their stream then needs no more than the bytes in flight, and
 * its end is checked as it comes, so that a malformed end of such a stream
 * can come after some text; a bottom-up picture drawn otherwise is read
 * from its end backwards, and its stream kept whole). Reading ends a little
 * past the end the headers give (the pixel rows, or the RLE data's end of
 * bitmap; without one, its last row once done: what follows is then never
 * looked at). */
typedef int (*holvane_read_at)(void *context, uint64_t offset, void *buffer, size_t size, size_t *got);

typedef struct holvane_source {
    uint64_t length; /* bytes, or HOLVANE_LENGTH_UNKNOWN */
    holvane_read_at read_at;
    void *context;
} holvane_source;

/* ---- Pixels of the caller's own (a picture another decoder made). */

/* Pixel formats: 8 bits a channel, straight (not premultiplied) alpha. */
#define HOLVANE_PIXELS_GRAY 1       /* grey */
#define HOLVANE_PIXELS_GRAY_ALPHA 2 /* grey, alpha */
#define HOLVANE_PIXELS_RGB 3        /* red, green, blue */
#define HOLVANE_PIXELS_RGBA 4       /* red, green, blue, alpha */
#define HOLVANE_PIXELS_BGR 5        /* blue, green, red */
#define HOLVANE_PIXELS_BGRA 6       /* blue, green, red, alpha */

/* Hands over row `row` of the picture (0 is the top row; each row once, in
 * order): sets `*pixels` to its first pixel, whose bytes stay good until
 * the next call. Returns 0 on success; any other value is a failure, and
 * the call answers HOLVANE_CALLBACK_FAILED. */
typedef int (*holvane_read_row)(void *context, uint32_t row, const void **pixels);

typedef struct holvane_pixels {
    size_t size;     /* sizeof(holvane_pixels); fields past it take their defaults */
    uint32_t width;  /* pixels a row, 0 to HOLVANE_MAX_SIDE */
    uint32_t height; /* rows, 0 to HOLVANE_MAX_SIDE */
    uint32_t format; /* HOLVANE_PIXELS_* */
    /* Either the top row's first pixel and the bytes from one row's start
     * to the next (negative for rows stored bottom up; any value, even 0,
     * is taken as it is), */
    const void *data;
    ptrdiff_t stride;
    /* or, when `data` is null, a callback that hands the rows over. */
    holvane_read_row read_row;
    void *context;
} holvane_pixels;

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
 * byte for byte the text Bitmap2Txt writes on this platform (for any text
 * within the default max_text). Every field is checked: a value out of its
 * range, or one that goes with no other field's, is HOLVANE_INVALID_ARGUMENT
 * before anything is read, and the report names the field (see
 * holvane_describe). */

/* Line ends. */
#define HOLVANE_LINE_END_NATIVE 0 /* as Bitmap2Txt: CR LF on Windows, LF elsewhere */
#define HOLVANE_LINE_END_LF 1
#define HOLVANE_LINE_END_CRLF 2

/* Flags. */
#define HOLVANE_DRAW_INVERT 0x1u    /* the ramp reversed and alpha laid over black, for light text on
                                       a dark background */
#define HOLVANE_DRAW_ALL_KINDS 0x2u /* every kind of BMP (1 to 32 bits, RLE4, bit fields, alpha),
                                       not only those Bitmap2Txt draws */
#define HOLVANE_DRAW_FILL 0x4u      /* ANSI and HTML: each cell's background in its colour too */
#define HOLVANE_DRAW_BLOCKS 0x8u    /* ANSI and HTML: two pixels a cell, one above the other, as
                                       U+2580 (upper half block) in the upper one's colour over the
                                       lower one's */

/* Output formats. */
#define HOLVANE_FORMAT_TEXT 0 /* plain characters of the ramp */
#define HOLVANE_FORMAT_ANSI 1 /* the ramp's characters in colour, as SGR escapes of a terminal */
#define HOLVANE_FORMAT_HTML 2 /* a <pre> of spans, each run of one colour one span (UTF-8) */

/* The largest picture side, and the largest width or height of text. */
#define HOLVANE_MAX_SIDE 0xFFFFFFu
#define HOLVANE_MAX_TEXT_SIDE HOLVANE_MAX_SIDE

/* The largest text drawn when max_text is 0: 2^28 characters, a picture of
 * 16384 x 16384 pixels at one character a pixel. */
#define HOLVANE_DEFAULT_MAX_TEXT 0x10000000u
/* max_text for no limit. */
#define HOLVANE_NO_MAX_TEXT UINT64_MAX

/* A ramp's length in characters (code points). */
#define HOLVANE_MIN_RAMP 2
#define HOLVANE_MAX_RAMP 256
/* The ramp drawn when none is given, Bitmap2Txt's: 16 characters, darkest
 * first, the last a space. */
#define HOLVANE_DEFAULT_RAMP "#M@HX$%+/;:=-,. "

typedef struct holvane_draw_options {
    size_t size;       /* sizeof(holvane_draw_options); fields past it take their defaults */
    uint32_t flags;    /* HOLVANE_DRAW_* */
    uint32_t line_end; /* HOLVANE_LINE_END_* */
    /* The text's size in characters, 0 for not given. 0 and 0: one
     * character per pixel. Given only width, height = max(1, (H * width +
     * W) / (2 * W)) for a picture of W x H pixels (character cells are
     * about twice as tall as wide); given only height, width = max(1, (4 *
     * W * height + H) / (2 * H)). Each character is the mean colour of the
     * pixels it covers. With HOLVANE_DRAW_BLOCKS a cell holds two square
     * dots: given width w, the picture is scaled to w x r dots, r = max(1,
     * (H * w + W / 2) / W), in (r + 1) / 2 lines; given height h, r = 2 * h
     * and w = max(1, (2 * h * W + H / 2) / H). */
    uint32_t width;
    uint32_t height;
    /* Bounds, 0 for none: the text is made no wider than max_width and no
     * taller than max_height, keeping the picture's shape for the sides not
     * given (a terminal's size, say, without enlarging a small picture).
     * Both always hold. */
    uint32_t max_width;
    uint32_t max_height;
    /* Filled in when not null, on success and on failure alike: what was
     * found (see holvane_draw_report). */
    struct holvane_draw_report *report;
    /* HOLVANE_FORMAT_*. */
    uint32_t format;
    /* ANSI colours: 24 (38;2;R;G;B), 8 (the xterm 256-colour palette's
     * entries 16 to 255, 38;5;N) or 4 (the 16 xterm colours, 30-37 and
     * 90-97); 0 is 24. HTML is always the exact colour. */
    uint32_t color_depth;
    /* The characters, darkest first: 2 to 256 code points of UTF-8 ending in
     * a 0 byte, none a control character; a pixel of brightness Y (0 to
     * 255) draws ramp[Y * n / 256]. Null: HOLVANE_DEFAULT_RAMP. */
    const char *ramp;
    /* The largest text drawn, in characters (width x lines; line ends not
     * counted): a larger one is HOLVANE_TEXT_TOO_LARGE before anything is
     * written. 0: HOLVANE_DEFAULT_MAX_TEXT; HOLVANE_NO_MAX_TEXT: none. */
    uint64_t max_text;
    /* The largest text in bytes that the caller can take, 0 for no limit: a
     * text that could be larger (its exact length for plain text of one-byte
     * characters, else the most its escapes and characters can take) is
     * HOLVANE_TEXT_TOO_LARGE before anything is written. A string type's
     * limit, say. */
    uint64_t max_bytes;
} holvane_draw_options;

/* ---- What was found. */

/* Which side failed. */
#define HOLVANE_SIDE_NONE 0
#define HOLVANE_SIDE_BITMAP 1 /* the bitmap, or the pixels' rows */
#define HOLVANE_SIDE_TEXT 2

/* What a file is, by its first bytes (holvane_identify). */
#define HOLVANE_FILE_UNKNOWN 0
#define HOLVANE_FILE_EMPTY 1
#define HOLVANE_FILE_BMP 2
#define HOLVANE_FILE_PNG 3
#define HOLVANE_FILE_JPEG 4
#define HOLVANE_FILE_GIF 5
#define HOLVANE_FILE_WEBP 6
#define HOLVANE_FILE_TIFF 7
#define HOLVANE_FILE_QOI 8
#define HOLVANE_FILE_ICO 9
#define HOLVANE_FILE_PBM 10
#define HOLVANE_FILE_PGM 11
#define HOLVANE_FILE_PPM 12

/* The argument that HOLVANE_INVALID_ARGUMENT is about. */
#define HOLVANE_FIELD_NONE 0
#define HOLVANE_FIELD_POINTER 1 /* a pointer that may not be null is */
#define HOLVANE_FIELD_FLAGS 2
#define HOLVANE_FIELD_LINE_END 3
#define HOLVANE_FIELD_WIDTH 4
#define HOLVANE_FIELD_HEIGHT 5
#define HOLVANE_FIELD_MAX_WIDTH 6
#define HOLVANE_FIELD_MAX_HEIGHT 7
#define HOLVANE_FIELD_FORMAT 8
#define HOLVANE_FIELD_COLOR_DEPTH 9
#define HOLVANE_FIELD_RAMP 10
#define HOLVANE_FIELD_PIXELS_WIDTH 11
#define HOLVANE_FIELD_PIXELS_HEIGHT 12
#define HOLVANE_FIELD_PIXELS_FORMAT 13

/* What could turn a file that was not drawn into one that is. */
#define HOLVANE_HINT_NONE 0
#define HOLVANE_HINT_CONVERT 1 /* a converter such as ImageMagick reads it and writes a BMP that is drawn */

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
     * stored (a negative height is a top-down picture). For pixels,
     * header_size is 0 and the size is the picture's. */
    uint32_t header_size;
    uint32_t bit_count;
    uint32_t compression;
    int32_t picture_width;
    int32_t picture_height;
    /* The text's size, once it was chosen: characters a line, and lines. */
    uint32_t text_width;
    uint32_t text_height;
    /* The bitmap's first bytes as read (16 at most), so that a file that is
     * not a BMP can be named by its signature. */
    uint32_t head_length;
    unsigned char head[16];
    /* What the first bytes say the file is (HOLVANE_FILE_*). */
    uint32_t file_format;
    /* The options' flags and format the call was made with, as read. */
    uint32_t flags;
    uint32_t format;
    /* For HOLVANE_INVALID_ARGUMENT: the field at fault (HOLVANE_FIELD_*). */
    uint32_t invalid_field;
    /* For HOLVANE_NOT_A_BMP and HOLVANE_NOT_DRAWN: HOLVANE_HINT_*. */
    uint32_t hint;
    /* For HOLVANE_TEXT_TOO_LARGE: 1 when the limit passed was max_bytes, 0
     * when it was max_text; and that limit. */
    uint32_t limit_in_bytes;
    uint64_t limit;
    /* Once the text's size was chosen: its characters (text_width x
     * text_height), and its bytes (exact for plain text of one-byte
     * characters, else the most its escapes and characters can take). */
    uint64_t text_characters;
    uint64_t text_bytes;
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

/* The caller's pixels to `sink`, exactly as a BMP of the same pixels is
 * drawn: sizes and bounds, the mean colour, alpha over the background,
 * every format and ramp. Beyond the caller's rows it needs memory in
 * proportion to the widths alone, never to the height: a piece of 16,384
 * converted pixels and, for scaled text, 6 bytes a picture column and 24
 * bytes a character. */
HOLVANE_DRAW_API int32_t holvane_draw_pixels(const holvane_pixels *pixels, const holvane_sink *sink,
                                             const holvane_draw_options *options);

/* The same into memory, as holvane_draw_memory gives it. */
HOLVANE_DRAW_API int32_t holvane_draw_pixels_memory(const holvane_pixels *pixels, char **text, size_t *text_length,
                                                    const holvane_draw_options *options);

/* Frees what holvane_draw_memory gave; a null pointer is fine. */
HOLVANE_DRAW_API void holvane_free(void *memory);

/* Checks `options` as every drawing does, without drawing: HOLVANE_TEXT_WRITTEN
 * when they hold, else HOLVANE_INVALID_ARGUMENT with the report filled. For
 * hosts that refuse bad arguments before they open any file. */
HOLVANE_DRAW_API int32_t holvane_check_options(const holvane_draw_options *options);

/* The text's size for a picture of `picture_width` x `picture_height`
 * pixels drawn with `options`, without drawing: the report's text_width,
 * text_height, text_characters and text_bytes are filled. Returns
 * HOLVANE_TEXT_WRITTEN, HOLVANE_INVALID_ARGUMENT or HOLVANE_TEXT_TOO_LARGE,
 * as drawing would. For a host that decodes a picture at a smaller scale
 * when the text is that much smaller (a JPEG's DCT scaling), and then
 * draws it at the text size measured here. */
HOLVANE_DRAW_API int32_t holvane_measure(uint32_t picture_width, uint32_t picture_height,
                                         const holvane_draw_options *options);

/* ---- Putting things into words. */

/* holvane_result_message's sentence, as a function of the library, for
 * callers that cannot use a static inline one (other languages). */
HOLVANE_DRAW_API const char *holvane_message(int32_t result);

/* What a file is, by its first `length` bytes (16 are enough): HOLVANE_FILE_*. */
HOLVANE_DRAW_API uint32_t holvane_identify(const void *head, size_t length);

/* A file format's name ("BMP", "PNG", "JPEG", "GIF", "WebP", "TIFF", "QOI",
 * "ICO", "PBM", "PGM", "PPM"), or "" for HOLVANE_FILE_UNKNOWN, HOLVANE_FILE_EMPTY
 * and any other value. */
HOLVANE_DRAW_API const char *holvane_file_format_name(uint32_t file_format);

/* A report put into words, the way every host shows it: what the file is
 * and why it was not drawn (in terms of the options it was drawn with), or
 * which argument is wrong and what it may be. One line of ASCII, without a
 * capital at its start or a period at its end, so that a host can put a
 * file's name before it: "a PNG image, not a BMP file", "width must be from
 * 0 (not given) to 16777215". Writes at most `size` bytes, the last a 0
 * byte (nothing when `size` is 0), and returns the sentence's length, as
 * snprintf does. A null report is described as a null pointer. */
HOLVANE_DRAW_API size_t holvane_describe(const holvane_draw_report *report, char *buffer, size_t size);

#if defined(_WIN32)
/* A HANDLE, without <windows.h>. */
typedef void *holvane_handle;

/* The bitmap read at offsets (a file opened for reading); the text written
 * at the handle's own position (at the end, for one opened to append; for
 * one opened for overlapped I/O, at its file pointer, which then moves past
 * the text), never truncated, reopened or closed. A bitmap that is not a
 * disk file (a pipe, a directory) is HOLVANE_BITMAP_NOT_OPENED. A text handle of the bitmap's own file (the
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
