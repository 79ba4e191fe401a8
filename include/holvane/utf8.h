/* HolvaneBMP2TXT: UTF-8 read one code point at a time, the one way every
 * part of it reads UTF-8: the UTF-8 path helpers of holvane/bmp2txt.h, the
 * ramps the drawing library takes, bmp2txt's names in messages. Static
 * inline, so that no library exports it. This header compiles as C89, C99
 * and C++. */
#ifndef HOLVANE_UTF8_H
#define HOLVANE_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include "holvane/results.h" /* HOLVANE_INLINE, HOLVANE_CAST */

#ifdef __cplusplus
extern "C" {
#endif

/* The length in bytes of the UTF-8 sequence that starts the `size` bytes at
 * `text`, with its code point in *code; 0 for bytes that are not UTF-8: a
 * stray or missing continuation byte, a sequence cut short, an overlong
 * form (which would let "C0 AF" pass for "/"), a surrogate, or a code point
 * above U+10FFFF. No byte is read past the first that does not continue
 * the sequence, so a null-terminated string may be given a `size` of
 * (size_t)-1: its terminator cuts a sequence short. */
HOLVANE_INLINE size_t holvane_utf8_decode(const char *text, size_t size, uint32_t *code) {
    const unsigned char *in = HOLVANE_CAST(const unsigned char *, HOLVANE_CAST(const void *, text));
    uint32_t value;
    uint32_t least; /* the smallest code point of this length: less is overlong */
    size_t length;
    size_t k;
    if (size == 0) {
        return 0;
    }
    value = in[0];
    if (value < 0x80) {
        *code = value;
        return 1;
    } else if (value >= 0xC0 && value < 0xE0) {
        length = 2;
        least = 0x80;
        value &= 0x1F;
    } else if (value >= 0xE0 && value < 0xF0) {
        length = 3;
        least = 0x800;
        value &= 0x0F;
    } else if (value >= 0xF0 && value < 0xF8) {
        length = 4;
        least = 0x10000;
        value &= 0x07;
    } else { /* a continuation byte where a sequence should start, or no lead byte at all */
        return 0;
    }
    for (k = 1; k < length; ++k) {
        if (k >= size || (in[k] & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (in[k] & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

/* C0 controls, DEL and C1 controls: what a ramp may not hold, and what a
 * name in a message shows escaped. */
HOLVANE_INLINE int holvane_utf8_is_control(uint32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0);
}

#ifdef __cplusplus
}
#endif

#endif /* HOLVANE_UTF8_H */
