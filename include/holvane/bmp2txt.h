/* HolvaneBMP2TXT: draws a Windows bitmap (BMP) as character art.
 *
 * One function, Bitmap2Txt, and two static inline helpers, so that the
 * module still exports only Bitmap2Txt: holvane_result_message (from
 * holvane/results.h), which puts a result into words, and on POSIX
 * holvane_bitmap2txt_utf8, defined here, which takes UTF-8 paths (read by
 * holvane/utf8.h). This header compiles as C89, C99 and C++. */
#ifndef HOLVANE_BMP2TXT_H
#define HOLVANE_BMP2TXT_H

#include <stddef.h>
#include <stdint.h>
#if !defined(_WIN32)
#include <stdlib.h>
#endif

/* Calling convention of the export: Windows hosts expect __stdcall of a
 * 32-bit x86 DLL; everywhere else it is the platform's default. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define HOLVANE_CALL __stdcall
#else
#define HOLVANE_CALL
#endif

#if defined(_WIN32)
#if defined(HOLVANE_BUILDING_LIBRARY)
#define HOLVANE_API /* exported by name and ordinal through the module's .def file */
#else
#define HOLVANE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define HOLVANE_API __attribute__((visibility("default")))
#else
#define HOLVANE_API
#endif

/* A path is a null-terminated string of UTF-16 code units in the machine's
 * byte order: wchar_t on Windows, char16_t in C++11 and later, uint16_t in C. */
#if defined(_WIN32)
typedef wchar_t holvane_char16;
#elif defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t holvane_char16;
#else
typedef uint16_t holvane_char16;
#endif

#include "holvane/results.h"
#include "holvane/utf8.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The type of Bitmap2Txt, for hosts that find it at run time. */
typedef int32_t(HOLVANE_CALL *HolvaneBitmap2TxtFunction)(const holvane_char16 *bmpPath,
                                                        const holvane_char16 *txtPath);

/* Reads the bitmap at bmpPath and writes its character art to txtPath.
 *
 * Output: one ASCII character per pixel from the ramp "#M@HX$%+/;:=-,. "
 * (darkest first; the brightness Y = (30 R + 59 G + 11 B) / 100 picks
 * ramp[Y / 16]), exactly W characters and a line end per pixel row, H lines,
 * the top row first. Lines end in LF on POSIX and CR LF on Windows; trailing
 * spaces are kept; there is no header and nothing after the last line end. A
 * picture without pixel columns gives H empty lines, one without rows an
 * empty file.
 *
 * Files, in this order: the bitmap is opened; then the text file is opened,
 * or created, without truncating it (3 when it cannot be, whether or not the
 * bitmap opened); the two open files are compared, and a text file that is
 * the bitmap, through any link, is refused (3) before anything is emptied.
 * Up to there no existing file has changed. Then a regular text file is
 * emptied, before the bitmap is read, so every call that gets that far and
 * fails leaves the text file empty: a bitmap that could not be opened (1)
 * too. A FIFO, pipe or terminal is written directly, never emptied; a FIFO
 * with no reader is refused at once (3).
 *
 * Threads: calls may run on any threads at once; they share no state, and a
 * call does all its work on the thread that makes it.
 *
 * Paths: null-terminated UTF-16 (see holvane_char16). On POSIX they become
 * UTF-8 file names, surrogate pairs included. A null pointer or an unpaired
 * surrogate names no file, as a missing file does: 3 for the text path,
 * before anything is opened; 1 for the bitmap path, once the text file is
 * opened and emptied. */
HOLVANE_API int32_t HOLVANE_CALL Bitmap2Txt(const holvane_char16 *bmpPath,
                                            const holvane_char16 *txtPath);

/* Decodes null-terminated UTF-8 into UTF-16 at `out` (when not null), which
 * has room for strlen(utf8) + 1 units: never more are needed. Returns the
 * number of units before the terminator, or (size_t)-1 for bytes that are
 * not UTF-8 (see holvane_utf8_decode). */
HOLVANE_INLINE size_t holvane_detail_utf8_to_utf16(const char *utf8, holvane_char16 *out) {
    size_t units = 0;
    while (*utf8 != 0) {
        uint32_t code = 0;
        const size_t length = holvane_utf8_decode(utf8, HOLVANE_CAST(size_t, -1), &code);
        if (length == 0) {
            return HOLVANE_CAST(size_t, -1);
        }
        utf8 += length;
        if (code >= 0x10000) {
            if (out != HOLVANE_NULL) {
                out[units] = HOLVANE_CAST(holvane_char16, 0xD800 + ((code - 0x10000) >> 10));
                out[units + 1] = HOLVANE_CAST(holvane_char16, 0xDC00 + ((code - 0x10000) & 0x3FF));
            }
            units += 2;
        } else {
            if (out != HOLVANE_NULL) {
                out[units] = HOLVANE_CAST(holvane_char16, code);
            }
            units += 1;
        }
    }
    if (out != HOLVANE_NULL) {
        out[units] = 0;
    }
    return units;
}

#if !defined(_WIN32)
/* Bitmap2Txt with UTF-8 paths, through `bitmap2txt`: Bitmap2Txt itself, or
 * the function a host found at run time. Both paths are checked before the
 * call: a text path that is a null pointer or not UTF-8 gives 3, then such a
 * bitmap path gives 1 (the results of paths that name no file), and then the
 * function is not called, so no file is touched, not even the text file
 * that Bitmap2Txt would empty for a bitmap path that names no file. 6 when
 * memory for the converted paths cannot be had. Paths of any length are
 * converted whole (into memory from malloc). */
HOLVANE_INLINE int32_t holvane_bitmap2txt_utf8_with(HolvaneBitmap2TxtFunction bitmap2txt, const char *bmpPath,
                                                    const char *txtPath) {
    const size_t invalid = HOLVANE_CAST(size_t, -1);
    size_t bitmapUnits;
    size_t textUnits;
    size_t total;
    holvane_char16 *paths;
    int32_t result;
    if (txtPath == HOLVANE_NULL || (textUnits = holvane_detail_utf8_to_utf16(txtPath, HOLVANE_NULL)) == invalid) {
        return HOLVANE_TEXT_NOT_WRITTEN;
    }
    if (bmpPath == HOLVANE_NULL || (bitmapUnits = holvane_detail_utf8_to_utf16(bmpPath, HOLVANE_NULL)) == invalid) {
        return HOLVANE_BITMAP_NOT_OPENED;
    }
    /* Each count is at most its string's length in bytes, so the sum cannot wrap. */
    total = bitmapUnits + textUnits + 2;
    if (total > invalid / sizeof(holvane_char16)) {
        return HOLVANE_NO_MEMORY;
    }
    paths = HOLVANE_CAST(holvane_char16 *, malloc(total * sizeof(holvane_char16)));
    if (paths == HOLVANE_NULL) {
        return HOLVANE_NO_MEMORY;
    }
    holvane_detail_utf8_to_utf16(bmpPath, paths);
    holvane_detail_utf8_to_utf16(txtPath, paths + bitmapUnits + 1);
    result = bitmap2txt(paths, paths + bitmapUnits + 1);
    free(paths);
    return result;
}

/* Bitmap2Txt with UTF-8 paths (as POSIX programs get them), for hosts that
 * link the module; the rules of holvane_bitmap2txt_utf8_with hold. */
HOLVANE_INLINE int32_t holvane_bitmap2txt_utf8(const char *bmpPath, const char *txtPath) {
    return holvane_bitmap2txt_utf8_with(Bitmap2Txt, bmpPath, txtPath);
}
#endif /* !_WIN32 */

#ifdef __cplusplus
}
#endif

#endif /* HOLVANE_BMP2TXT_H */
