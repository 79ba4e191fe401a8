/* HolvaneBMP2TXT: draws a Windows bitmap (BMP) as character art.
 *
 * One function, one character per pixel, one line per pixel row, top row
 * first. This header compiles as C and as C++. */
#ifndef HOLVANE_BMP2TXT_H
#define HOLVANE_BMP2TXT_H

#include <stdint.h>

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

/* A path is a null-terminated string of UTF-16 code units. */
#if defined(_WIN32)
typedef wchar_t holvane_char16;
#elif defined(__cplusplus)
typedef char16_t holvane_char16;
#else
typedef uint16_t holvane_char16;
#endif

/* Results of Bitmap2Txt. */
enum {
    HOLVANE_TEXT_WRITTEN = 999,     /* the text file was written, every byte of it */
    HOLVANE_NOT_DRAWN = 234,        /* a depth or compression that is not drawn; text left empty */
    HOLVANE_BITMAP_NOT_OPENED = 1,  /* bitmap missing, unreadable, not a regular file, or bad path */
    HOLVANE_BITMAP_MALFORMED = 2,   /* bitmap headers or pixel data malformed or truncated */
    HOLVANE_TEXT_NOT_WRITTEN = 3,   /* text file not opened or written, or it is the bitmap itself */
    HOLVANE_NOT_A_BMP = 4,          /* the file does not start with "BM" */
    HOLVANE_BAD_BIT_COUNT = 5,      /* bits per pixel not one of 0, 1, 4, 8, 16, 24, 32 */
    HOLVANE_NO_MEMORY = 6,          /* memory could not be had */
    HOLVANE_MODULE_REFUSED = 8      /* the host's framework refused the module when it was loaded */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The type of Bitmap2Txt, for hosts that find it at run time. */
typedef int32_t(HOLVANE_CALL *HolvaneBitmap2TxtFunction)(const holvane_char16 *bmpPath,
                                                        const holvane_char16 *txtPath);

/* Reads the bitmap at bmpPath and writes its character art to txtPath,
 * creating or truncating it. Returns one of the results above; on any
 * result but HOLVANE_TEXT_WRITTEN the text file is left empty (or untouched
 * when it could not be opened or is the bitmap itself). Calls may run on
 * any thread; they share no state. */
HOLVANE_API int32_t HOLVANE_CALL Bitmap2Txt(const holvane_char16 *bmpPath,
                                            const holvane_char16 *txtPath);

#ifdef __cplusplus
}
#endif

#endif /* HOLVANE_BMP2TXT_H */
