/* Built without _FILE_OFFSET_BITS, so that pread and pread64 (and
 * ftruncate and ftruncate64) are the C library's distinct functions, all
 * defined here; and without fortification, whose inline wrappers of pread
 * would make these definitions inline ones (clang: -Wstatic-in-inline). */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include "support/file_faults.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* The file each fault strikes; empty: none. */
static char failingReads[PATH_MAX];
static char failingCloses[PATH_MAX];
static char failingTruncates[PATH_MAX];
static char cancellingCloses[PATH_MAX];
static long long readsFailFrom = -1;

void HolvaneFailReadsOf(const char *path, long long from) {
    snprintf(failingReads, sizeof failingReads, "%s", path);
    readsFailFrom = from;
}

void HolvaneFailClosesOf(const char *path) { snprintf(failingCloses, sizeof failingCloses, "%s", path); }

void HolvaneFailTruncatesOf(const char *path) { snprintf(failingTruncates, sizeof failingTruncates, "%s", path); }

void HolvaneCancelInClosesOf(const char *path) { snprintf(cancellingCloses, sizeof cancellingCloses, "%s", path); }

void HolvaneClearFileFaults(void) {
    failingReads[0] = failingCloses[0] = failingTruncates[0] = cancellingCloses[0] = '\0';
    readsFailFrom = -1;
}

/* Compares the path behind the descriptor's /proc link with the chosen one, so a file matches
   whichever call opened it. An unset fault, or a descriptor with no link, matches nothing. */
static int IsFile(int descriptor, const char *path) {
    char link[64];
    char target[PATH_MAX];
    if (path[0] == '\0') {
        return 0;
    }
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    /* readlink writes no terminator, so one byte is kept back for it. */
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) {
        return 0;
    }
    target[length] = '\0';
    return strcmp(target, path) == 0;
}

static int ReadFails(int descriptor, size_t count, long long offset) {
    /* The cheap tests come first, so the /proc lookup is made just for reads that reach the
       offset. With readsFailFrom at 100, a read of 10 at 90 ends at 100 and passes; at 91 it
       fails. */
    return readsFailFrom >= 0 && offset + (long long)count > readsFailFrom && IsFile(descriptor, failingReads);
}

ssize_t pread64(int descriptor, void *buffer, size_t count, off64_t offset) {
    /* Looked up on the first call and kept. RTLD_NEXT finds the C library's function behind this
       one, where a plain call by name would come back here. */
    static ssize_t (*real)(int, void *, size_t, off64_t);
    if (real == NULL) {
        *(void **)&real = dlsym(RTLD_NEXT, "pread64");
    }
    if (ReadFails(descriptor, count, (long long)offset)) {
        errno = EIO;
        return -1;
    }
    return real(descriptor, buffer, count, offset);
}

/* The narrow calls take the wide way, as in the C library, so that each
 * fault is written once. */
ssize_t pread(int descriptor, void *buffer, size_t count, off_t offset) {
    return pread64(descriptor, buffer, count, offset);
}

int close(int descriptor) {
    static int (*real)(int);
    if (real == NULL) {
        *(void **)&real = dlsym(RTLD_NEXT, "close");
    }
    /* Both lookups must come before the real close, which takes the /proc link away with the
       descriptor. */
    const int faulty = IsFile(descriptor, failingCloses);
    if (IsFile(descriptor, cancellingCloses)) {
        pthread_cancel(pthread_self());  /* acted on by the real close, a cancellation point, unless held */
    }
    const int result = real(descriptor);
    /* The descriptor is gone by now although the call reports an error, so a caller must not close
       it again. */
    if (faulty) {
        errno = EIO;
        return -1;
    }
    return result;
}

int ftruncate64(int descriptor, off64_t length) {
    static int (*real)(int, off64_t);
    if (real == NULL) {
        *(void **)&real = dlsym(RTLD_NEXT, "ftruncate64");
    }
    /* Unlike close, a struck truncation never reaches the C library, so the file keeps its length. */
    if (IsFile(descriptor, failingTruncates)) {
        errno = EIO;
        return -1;
    }
    return real(descriptor, length);
}

int ftruncate(int descriptor, off_t length) { return ftruncate64(descriptor, length); }
