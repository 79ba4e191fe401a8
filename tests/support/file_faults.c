/* Built without _FILE_OFFSET_BITS, so that pread and pread64 are the
 * C library's two distinct functions, both defined here. */
#define _GNU_SOURCE
#include "support/file_faults.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char faultyFile[PATH_MAX];
static long long readsFailFrom = -1;
static int closesFail = 0;

void HolvaneFailReadsOf(const char *path, long long from) {
    snprintf(faultyFile, sizeof faultyFile, "%s", path);
    readsFailFrom = from;
}

void HolvaneFailClosesOf(const char *path) {
    snprintf(faultyFile, sizeof faultyFile, "%s", path);
    closesFail = 1;
}

void HolvaneClearFileFaults(void) {
    readsFailFrom = -1;
    closesFail = 0;
    faultyFile[0] = '\0';
}

static int IsFaultyFile(int descriptor) {
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) {
        return 0;
    }
    target[length] = '\0';
    return strcmp(target, faultyFile) == 0;
}

static int ReadFails(int descriptor, size_t count, long long offset) {
    return readsFailFrom >= 0 && offset + (long long)count > readsFailFrom && IsFaultyFile(descriptor);
}

ssize_t pread64(int descriptor, void *buffer, size_t count, off64_t offset) {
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

ssize_t pread(int descriptor, void *buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, void *, size_t, off_t);
    if (real == NULL) {
        *(void **)&real = dlsym(RTLD_NEXT, "pread");
    }
    if (ReadFails(descriptor, count, (long long)offset)) {
        errno = EIO;
        return -1;
    }
    return real(descriptor, buffer, count, offset);
}

int close(int descriptor) {
    static int (*real)(int);
    if (real == NULL) {
        *(void **)&real = dlsym(RTLD_NEXT, "close");
    }
    const int faulty = closesFail && IsFaultyFile(descriptor);
    const int result = real(descriptor);
    if (faulty) {
        errno = EIO;
        return -1;
    }
    return result;
}
