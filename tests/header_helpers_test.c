/* The header's helpers: results in words, and UTF-8 paths turned into the
 * UTF-16 that Bitmap2Txt takes (checked through a stand-in function that
 * records what it was given, then once through the library itself).
 * usage: holvane_header_helpers_test WORK_DIR */
#include "holvane/bmp2txt.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

/* Shared by all the tests here: each mismatch adds one and the run goes on, and main turns a count
   other than 0 into exit status 1. */
static int failures = 0;

static void Fail(const char *what, const char *name, long got, long wanted) {
    fprintf(stderr, "%s, %s: got %ld, wanted %ld\n", name, what, got, wanted);
    ++failures;
}

/* ---- A stand-in for Bitmap2Txt that records its arguments. */

enum { kRoom = 12000 };
/* 12,000 units hold the longest path tested, 10,002 units and its terminator, without cutting it. */
static holvane_char16 seenBitmap[kRoom];
static holvane_char16 seenText[kRoom];
static size_t seenBitmapUnits;
static size_t seenTextUnits;
/* Set to 0 by a test before it calls a helper with Record. A count still at 0 afterwards proves
   that the path was refused before the function was reached. */
static int calls;
/* What Record returns. A test that changes it must put it back, since the later ones expect
   HOLVANE_TEXT_WRITTEN. */
static int32_t answer = HOLVANE_TEXT_WRITTEN;

/* Copies up to the terminating 0 and returns the number of units before it. The n + 1 < kRoom test
   keeps the last element for the terminator, so a longer path would be cut and counted as 11,999
   units. */
static size_t Copy(const holvane_char16 *from, holvane_char16 *to) {
    size_t n = 0;
    while (from[n] != 0 && n + 1 < kRoom) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
    return n;
}

/* Has the signature and calling convention of Bitmap2Txt, so that it can be passed in its place.
   It copies both paths during the call, which keeps the checks made afterwards independent of how
   long the helper's own buffers live. */
static int32_t HOLVANE_CALL Record(const holvane_char16 *bmpPath, const holvane_char16 *txtPath) {
    ++calls;
    seenBitmapUnits = Copy(bmpPath, seenBitmap);
    seenTextUnits = Copy(txtPath, seenText);
    return answer;
}

/* ---- UTF-8 that is converted. */

struct Valid {
    const char *name;
    const char *utf8;
    /* The full length in UTF-16 units, without the terminator. It may exceed the four units that
       expected has room for: "a/b.bmp" has 7 units, of which the first 4 are compared. */
    size_t units;
    unsigned expected[4];
};

/* The cases sit on both ends of each encoded length and on both sides of the surrogate range.
   Above U+FFFF one character becomes two units: for U+1F600, 0x1F600 - 0x10000 is 0xF600, whose
   upper ten bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. */
static const struct Valid kValid[] = {
    {"ASCII", "a/b.bmp", 7, {'a', '/', 'b', '.'}},
    {"empty", "", 0, {0}},
    {"smallest 2-byte", "\xC2\x80", 1, {0x80}},
    {"2-byte e-acute", "\xC3\xA9x", 2, {0xE9, 'x'}},
    {"largest 2-byte", "\xDF\xBF", 1, {0x7FF}},
    {"smallest 3-byte", "\xE0\xA0\x80", 1, {0x800}},
    {"3-byte euro sign", "\xE2\x82\xAC", 1, {0x20AC}},
    {"last before the surrogates", "\xED\x9F\xBF", 1, {0xD7FF}},
    {"first after the surrogates", "\xEE\x80\x80", 1, {0xE000}},
    {"U+FFFF", "\xEF\xBF\xBF", 1, {0xFFFF}},
    {"smallest 4-byte", "\xF0\x90\x80\x80", 2, {0xD800, 0xDC00}},
    {"4-byte emoji", "\xF0\x9F\x98\x80!", 3, {0xD83D, 0xDE00, '!'}},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", 2, {0xDBFF, 0xDFFF}},
};

static void CheckUnits(const char *name, const char *which, const holvane_char16 *seen, size_t seenUnits,
                       const struct Valid *valid) {
    size_t i;
    if (seenUnits != valid->units) {
        Fail(which, name, (long)seenUnits, (long)valid->units);
        /* With a wrong length the units no longer line up, so comparing them would only add
           misleading failures. */
        return;
    }
    for (i = 0; i < valid->units && i < 4; ++i) {
        if (seen[i] != valid->expected[i]) {
            fprintf(stderr, "%s, %s unit %u: got 0x%04X, wanted 0x%04X\n", name, which, (unsigned)i,
                    (unsigned)seen[i], valid->expected[i]);
            ++failures;
        }
    }
}

static void TestValidUtf8(void) {
    size_t i;
    for (i = 0; i < sizeof kValid / sizeof kValid[0]; ++i) {
        const struct Valid *valid = &kValid[i];
        int32_t result;
        calls = 0;
        /* One string serves as both paths, so a single call checks both conversions, and each
           result is then compared by itself. */
        result = holvane_bitmap2txt_utf8_with(Record, valid->utf8, valid->utf8);
        if (result != HOLVANE_TEXT_WRITTEN || calls != 1) {
            Fail("result", valid->name, (long)result, HOLVANE_TEXT_WRITTEN);
            /* After a failed or missing call the recording buffers may still hold the units of the
               previous case, so they are not compared. */
            continue;
        }
        CheckUnits(valid->name, "bitmap path", seenBitmap, seenBitmapUnits, valid);
        CheckUnits(valid->name, "text path", seenText, seenTextUnits, valid);
    }
}

/* ---- UTF-8 that is refused, as either path, without a call: the text path
 * first, as Bitmap2Txt judges an unpaired surrogate in it first. */

struct Invalid {
    const char *name;
    const char *utf8;
};

/* An overlong form spends more bytes than its character needs: C0 AF carries the bits 0x2F, a
   slash that ASCII writes in one byte. F8 90 80 80 would come out as U+10000 if only the low three
   bits of its lead byte were looked at. Some literals are split before "b" because a hex escape
   takes in every hex digit that follows it, and b is one. */
static const struct Invalid kInvalid[] = {
    {"overlong 2-byte slash", "a\xC0\xAF" "b"},
    {"overlong 2-byte through C1", "\xC1\xBF"},
    {"overlong 3-byte slash", "\xE0\x80\xAF"},
    {"overlong 3-byte U+7FF", "\xE0\x9F\xBF"},
    {"overlong 4-byte slash", "\xF0\x80\x80\xAF"},
    {"overlong 4-byte U+FFFF", "\xF0\x8F\xBF\xBF"},
    {"high surrogate", "\xED\xA0\x80"},
    {"low surrogate", "\xED\xBF\xBF"},
    {"surrogate pair in 3-byte forms", "\xED\xA0\xBD\xED\xB8\x80"},
    {"U+110000", "\xF4\x90\x80\x80"},
    {"lead byte F5", "\xF5\x80\x80\x80"},
    {"lead byte F8 (as if U+10000)", "\xF8\x90\x80\x80"},
    {"lead byte FF", "\xFF"},
    {"truncated 2-byte at the end", "ab\xC3"},
    {"truncated 3-byte at the end", "\xE2\x82"},
    {"truncated 4-byte at the end", "\xF0\x9F\x98"},
    {"truncated 3-byte before ASCII", "\xE2\x82z.bmp"},
    {"lone continuation byte", "\x80"},
    {"continuation byte after ASCII", "a\xBF" "b"},
    {"two-byte lead then a lead", "\xC3\xC3\xA9"},
};

/* Each sequence is tried as the bitmap path, as the text path and as both. The result tells which
   path was refused, and calls is checked once for the three attempts together. */
static void TestInvalidUtf8(void) {
    size_t i;
    for (i = 0; i < sizeof kInvalid / sizeof kInvalid[0]; ++i) {
        const struct Invalid *invalid = &kInvalid[i];
        int32_t result;
        calls = 0;
        result = holvane_bitmap2txt_utf8_with(Record, invalid->utf8, "t.txt");
        if (result != HOLVANE_BITMAP_NOT_OPENED) {
            Fail("as the bitmap path", invalid->name, (long)result, HOLVANE_BITMAP_NOT_OPENED);
        }
        result = holvane_bitmap2txt_utf8_with(Record, "b.bmp", invalid->utf8);
        if (result != HOLVANE_TEXT_NOT_WRITTEN) {
            Fail("as the text path", invalid->name, (long)result, HOLVANE_TEXT_NOT_WRITTEN);
        }
        result = holvane_bitmap2txt_utf8_with(Record, invalid->utf8, invalid->utf8);
        if (result != HOLVANE_TEXT_NOT_WRITTEN) {
            Fail("as both paths", invalid->name, (long)result, HOLVANE_TEXT_NOT_WRITTEN);
        }
        if (calls != 0) {
            Fail("calls made", invalid->name, calls, 0);
        }
    }
}

/* A null path must give the same result as an invalid one in the same place, with the text path
   again deciding when both are null. */
static void TestNullPointersAndResults(void) {
    int32_t result;
    calls = 0;
    if ((result = holvane_bitmap2txt_utf8_with(Record, NULL, "t.txt")) != HOLVANE_BITMAP_NOT_OPENED) {
        Fail("result", "null bitmap path", (long)result, HOLVANE_BITMAP_NOT_OPENED);
    }
    if ((result = holvane_bitmap2txt_utf8_with(Record, "b.bmp", NULL)) != HOLVANE_TEXT_NOT_WRITTEN) {
        Fail("result", "null text path", (long)result, HOLVANE_TEXT_NOT_WRITTEN);
    }
    if ((result = holvane_bitmap2txt_utf8_with(Record, NULL, NULL)) != HOLVANE_TEXT_NOT_WRITTEN) {
        Fail("result", "two null paths", (long)result, HOLVANE_TEXT_NOT_WRITTEN);
    }
    if (calls != 0) {
        Fail("calls made", "null paths", calls, 0);
    }
    /* None of the refusals above gives this result, so getting it back shows that the helper hands
       on what the function returned. */
    answer = HOLVANE_BITMAP_MALFORMED;
    if ((result = holvane_bitmap2txt_utf8_with(Record, "b.bmp", "t.txt")) != HOLVANE_BITMAP_MALFORMED) {
        Fail("result", "the function's own result", (long)result, HOLVANE_BITMAP_MALFORMED);
    }
    /* TestLongPath runs next and relies on Record answering with success. */
    answer = HOLVANE_TEXT_WRITTEN;
}

/* Longer than PATH_MAX and than any fixed buffer would be: converted whole. */
static void TestLongPath(void) {
    /* 10,000 letters, 4 bytes of emoji and the terminator take 10,005 bytes. */
    static char path[10006];
    int32_t result;
    memset(path, 'a', 10000);
    /* Five bytes: the four of the emoji and the literal's terminating 0, which ends the path. */
    memcpy(path + 10000, "\xF0\x9F\x98\x80", 5);
    result = holvane_bitmap2txt_utf8_with(Record, path, "t");
    /* The 10,000 letters give a unit each and the emoji gives two, hence 10,002 units from 10,004
       bytes. */
    if (result != HOLVANE_TEXT_WRITTEN || seenBitmapUnits != 10002) {
        Fail("units", "10,004-byte path", (long)seenBitmapUnits, 10002);
        return;
    }
    /* The last letter and both halves of the surrogate pair are checked, as the end is where a
       conversion through a short buffer would go wrong. */
    if (seenBitmap[9999] != 'a' || seenBitmap[10000] != 0xD83D || seenBitmap[10001] != 0xDE00) {
        Fail("last units", "10,004-byte path", (long)seenBitmap[10001], 0xDE00);
    }
}

/* ---- Through the library: a non-ASCII name reaches the file it names. */

static int WriteFile(const char *path, const unsigned char *bytes, size_t size) {
    FILE *file = fopen(path, "wb");
    int ok = file != NULL && fwrite(bytes, 1, size, file) == size;
    /* Buffered bytes may reach the disk only on closing, so a failing fclose counts as a failed
       write. */
    if (file != NULL && fclose(file) != 0) {
        ok = 0;
    }
    return ok;
}

/* Returns the bytes read, or -1 if the file can't be opened, in which case text is left untouched.
   One byte of room is kept for the terminator, so at most room - 1 bytes are read and counted. */
static long ReadFile(const char *path, char *text, size_t room) {
    FILE *file = fopen(path, "rb");
    size_t got;
    if (file == NULL) {
        return -1;
    }
    got = fread(text, 1, room - 1, file);
    text[got] = '\0';
    fclose(file);
    return (long)got;
}

static void TestThroughTheLibrary(const char *dir) {
    /* 2x1, 24 bits: a black pixel and a white one; rows padded to 8 bytes. */
    static const unsigned char bitmap[62] = {
        'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 255, 255, 255, 0, 0};
    char bitmapPath[1024];
    char textPath[1024];
    char badPath[1024];
    char text[64];
    int32_t result;
    /* The result is not looked at: the directory may exist already, and if it can't be made,
       writing the fixture fails and is reported. */
    mkdir(dir, 0777);
    snprintf(bitmapPath, sizeof bitmapPath, "%s/caf\xC3\xA9-\xF0\x9F\x98\x80.bmp", dir);
    snprintf(textPath, sizeof textPath, "%s/\xE2\x82\xAC-\xF0\x9F\x98\x80.txt", dir);
    if (!WriteFile(bitmapPath, bitmap, sizeof bitmap)) {
        Fail("fixture written", "library", 0, 1);
        return;
    }
    /* The black pixel becomes "#", the white one a space, and a line feed ends the row: three
       bytes, found under the name that textPath spells in UTF-8. */
    result = holvane_bitmap2txt_utf8(bitmapPath, textPath);
    if (result != HOLVANE_TEXT_WRITTEN) {
        Fail("result", "non-ASCII names through the library", (long)result, HOLVANE_TEXT_WRITTEN);
    } else if (ReadFile(textPath, text, sizeof text) != 3 || strcmp(text, "# \n") != 0) {
        fprintf(stderr, "non-ASCII names through the library: got text \"%s\", wanted \"# \\n\"\n", text);
        ++failures;
    }
    /* An invalid bitmap path leaves the existing text file as it was (where
     * Bitmap2Txt, given a bitmap path that names no file, empties it). */
    snprintf(badPath, sizeof badPath, "%s/caf\xC3-.bmp", dir);
    /* In badPath the lead byte C3 is followed by "-", which is no continuation byte. This step
       needs the text file that the call above wrote, since its three bytes must still be there. */
    result = holvane_bitmap2txt_utf8(badPath, textPath);
    if (result != HOLVANE_BITMAP_NOT_OPENED) {
        Fail("result", "invalid bitmap path through the library", (long)result, HOLVANE_BITMAP_NOT_OPENED);
    } else if (ReadFile(textPath, text, sizeof text) != 3) {
        Fail("text bytes left", "invalid bitmap path through the library", ReadFile(textPath, text, sizeof text), 3);
    }
}

/* ---- Results in words. */

static void TestMessages(void) {
    /* A result added to the header needs an entry here to have its message checked. */
    static const int32_t results[] = {HOLVANE_TEXT_WRITTEN, HOLVANE_NOT_DRAWN,   HOLVANE_BITMAP_NOT_OPENED,
                                      HOLVANE_BITMAP_MALFORMED, HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_NOT_A_BMP,
                                      HOLVANE_BAD_BIT_COUNT, HOLVANE_NO_MEMORY,  HOLVANE_MODULE_REFUSED,
                                      HOLVANE_CALLBACK_FAILED, HOLVANE_INVALID_ARGUMENT, HOLVANE_TEXT_TOO_LARGE};
    /* Values that are no result, the two extremes of int32_t among them. The smallest is written
       as a subtraction because 2147483648 does not fit a 32-bit int. */
    static const int32_t strangers[] = {0, 7, 12, 233, 998, 1000, -1, -2147483647 - 1, 2147483647};
    const size_t count = sizeof results / sizeof results[0];
    /* The message for 0 serves as the sample for unknown values: the results must differ from it,
       and the strangers must equal it. */
    const char *unknown = holvane_result_message(0);
    size_t i;
    size_t j;
    for (i = 0; i < count; ++i) {
        const char *message = holvane_result_message(results[i]);
        if (message == NULL || message[0] == '\0' || strcmp(message, unknown) == 0) {
            fprintf(stderr, "result %d: got message \"%s\", wanted a sentence of its own\n", (int)results[i],
                    message == NULL ? "(null)" : message);
            ++failures;
            continue;
        }
        /* Comparing only with earlier entries takes each pair once, 66 pairs for the 12 results. */
        for (j = 0; j < i; ++j) {
            if (strcmp(message, holvane_result_message(results[j])) == 0) {
                fprintf(stderr, "results %d and %d: got the same message \"%s\", wanted two\n", (int)results[i],
                        (int)results[j], message);
                ++failures;
            }
        }
    }
    if (unknown == NULL || unknown[0] == '\0') {
        Fail("message length", "an unknown value", 0, 1);
        return;
    }
    for (i = 0; i < sizeof strangers / sizeof strangers[0]; ++i) {
        if (strcmp(holvane_result_message(strangers[i]), unknown) != 0) {
            fprintf(stderr, "value %ld: got \"%s\", wanted \"%s\"\n", (long)strangers[i],
                    holvane_result_message(strangers[i]), unknown);
            ++failures;
        }
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: holvane_header_helpers_test WORK_DIR\n");
        return 64;
    }
    /* The tests run whatever the earlier ones found, so one run reports every mismatch. They share
       the recording state above and so must not run side by side. */
    TestValidUtf8();
    TestInvalidUtf8();
    TestNullPointersAndResults();
    TestLongPath();
    TestThroughTheLibrary(argv[1]);
    TestMessages();
    if (failures != 0) {
        fprintf(stderr, "%d failed\n", failures);
        return 1;
    }
    return 0;
}
